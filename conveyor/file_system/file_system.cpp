/*
 * Serves ranges of published files from a pool of cached blocks on the event loop. A request waits
 * on the block that holds its first byte; a piece not yet held gets a free or evicted block, which
 * an idle reader fills at once or whose load is queued. block_read takes the result but calls no
 * requester: a timer does that, and deliver hangs a view of the block behind the request's head.
 * Waiters, queued loads, running reads and views still out each keep a block from being evicted.
 */
#include "conveyor/file_system/file_system.h"

#include "conveyor/file_system/file_manager.h"
#include "conveyor/utils/utils.h"
#include "platform/proactor/proactor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

namespace conveyor {

namespace {

// The timers are told apart by the addresses of these two objects; their equal values play no
// part.
const char repeat_act = 0;   // the act of the repeating deliver timer
const char deliver_act = 0;  // the act of the one-shot deliver timer
const ACE_Time_Value deliver_period(0, 500000);

std::unique_ptr<File_System>& the_instance() {
  static std::unique_ptr<File_System> instance;
  return instance;
}

}  // namespace

File_System::File_System(proactor::Proactor* proactor, std::unique_ptr<Block_Reader> reader)
    : proactor::Handler(proactor),
      reader_(reader ? std::move(reader) : std::make_unique<Proactor_Block_Reader>(proactor)) {}

// close waits for the running reads, so no descriptor is closed under one. The descriptors in
// handles_ outlive close and go here, which lets a reopened cache go on using them.
File_System::~File_System() {
  close();
  for (const auto& handle : handles_) ::close(handle.first);
}

File_System* File_System::instance() {
  auto& instance = the_instance();
  if (!instance) instance = std::make_unique<File_System>();
  return instance.get();
}

void File_System::destroy() { the_instance().reset(); }

proactor::Proactor& File_System::loop() const {
  return proactor() ? *proactor() : *proactor::Proactor::instance();
}

int File_System::open(std::uint32_t read_count, std::uint32_t block_count, std::uint32_t block_size,
                      std::uint32_t eviction_percentage, std::unique_ptr<File_Manager> manager,
                      const std::string& database) {
  close();
  if (read_count == 0) {
    errno = EINVAL;
    KX_LOG_ERROR(class_logger(), "open failed: no readers.");
    return -1;
  }
  pool_ = Block_Pool::create(block_count, block_size);
  if (!pool_) {
    LOG4CPLUS_FATAL(class_logger(), "create block pool failed. block_count=" << block_count << " block_size="
                                                                              << block_size << " err=" << errno);
    return -1;
  }
  try {
    map_.reset(block_count);
    for (std::uint32_t i = 0; i < read_count; ++i) idle_readers_.push_back(i);
    manager_ = manager ? std::move(manager) : std::make_unique<File_Manager>(0, File_Manager::Reporters{}, proactor());
  } catch (const std::bad_alloc&) {
    close();
    errno = ENOMEM;
    LOG4CPLUS_FATAL(class_logger(), "open failed. err=" << errno);
    return -1;
  }
  if (reader_->open(read_count, [this](std::uint32_t index, std::size_t bytes, int error) {
        block_read(index, bytes, error);
      }) != 0) {
    const int error = errno;
    close();
    errno = error;
    LOG4CPLUS_FATAL(class_logger(), "open readers failed. err=" << errno);
    return -1;
  }
  reader_open_ = true;
  manager_->init(database);
  // Widened to 64 bits before multiplying, then rounded down: 1000 blocks at 5 percent give 50,
  // while 10 blocks give 0, which get_block raises to 1.
  eviction_count_ = static_cast<std::uint32_t>(std::uint64_t{block_count} * eviction_percentage / 100);
  repeat_timer_ = loop().schedule_repeating_timer(*this, &repeat_act, deliver_period);
  if (repeat_timer_ == -1) {
    LOG4CPLUS_FATAL(class_logger(), "schedule repeating deliver timer failed. err=" << errno);
  }
  reset_stat();
  return 0;
}

// Requests still waiting are dropped without a delivery. handles_ and open_files_ stay, so handles
// given out earlier work again after the next open.
void File_System::close() {
  loop().cancel_timer(*this);
  repeat_timer_ = -1;
  deliver_timer_ = -1;
  // Waits for reads running into the blocks, before the blocks go.
  if (reader_open_) reader_->close();
  reader_open_ = false;
  idle_readers_.clear();
  working_.clear();
  reading_.clear();
  load_queue_.clear();
  loading_queued_.clear();
  readers_index_.clear();
  waiting_.clear();
  waits_on_.clear();
  failed_.clear();
  delivering_.clear();
  pending_.clear();
  map_.clear();
  pool_.reset();
  if (manager_) {
    manager_->fini();
    manager_.reset();
  }
}

int File_System::find_file(const std::string& gcid, std::uint64_t file_size) {
  // The current catalogue decides, also for a file opened earlier: an unpublished file, or a
  // published one asked for with another size, is refused.
  const File_Manager::Listing* listing = manager_ ? manager_->find(gcid, file_size) : nullptr;
  int fd = -1;
  std::shared_ptr<const Opened_File> opened;
  if (listing != nullptr) {
    auto open = open_files_.find(gcid);
    if (open != open_files_.end()) {
      const File_Handle& handle = handles_.at(open->second);
      if (handle.listed_since == listing->since) {
        if (!handle.changed) return open->second;
        KX_LOG_WARN(class_logger(), "file with cid: [" << bytes_to_hex(gcid.data(), gcid.size())
                                        << " ] changed since it was opened: refused until published anew. path="
                                        << handle.opened->path());
        return -1;
      }
      // Listed anew since: the file is opened again and checked against what it is now.
    }
    fd = manager_->open_file(gcid, file_size);
    if (fd != -1 && !(opened = Opened_File::of(fd, listing->path))) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd == -1) {
    KX_LOG_WARN(class_logger(), "file with cid: [" << bytes_to_hex(gcid.data(), gcid.size()) << " ] not find!!!!!!!!!!!!!!");
    return -1;
  }
  // A file opened anew gets a second handle, while the old one stays in handles_ for requests that
  // still name it. Its descriptor must stay open too: cached blocks are keyed by descriptor, and a
  // reused number would find the old file's blocks.
  open_files_[gcid] = fd;
  handles_[fd] = File_Handle{gcid, listing->since, std::move(opened)};
  stat_.total_active_files = static_cast<std::uint32_t>(open_files_.size());
  return fd;
}

int File_System::request_data(File_Data_Request& request) {
  auto handle = handles_.find(request.file);
  if (!is_open() || handle == handles_.end()) {
    errno = EBADF;
    return -1;
  }
  const std::uint64_t size = pool_->block_size();
  const std::uint64_t file_block = request.position / size;
  // Counts only the part up to the block's end, since one delivery gives no more: with 4096-byte
  // blocks, position 6000 and length 5000 fall in block 1, which ends at 8192, so 2192 bytes are
  // counted.
  stat_.req_bytes += std::min(request.length, (file_block + 1) * size - request.position);
  if (readers_index_.add(request.requester, request.file)) {
    ++stat_.new_read_files;
    note_reading_files();
  }
  std::uint32_t index = map_.find(request.file, file_block);
  if (index != File_Block_Map::invalid_index) {
    wait_on(request, index);
    // A block still loading or queued needs no timer here: block_read schedules the delivery once
    // the data is in. For a loaded block the answer still comes by timer, so the requester is
    // never called back from inside this function.
    if (working_.count(index) == 0 && loading_queued_.count(index) == 0) schedule_delivery(index);
    return 0;
  }
  // Only what was read before the change is served from a changed file.
  if (handle->second.changed) {
    errno = Opened_File::changed_error;
    return -1;
  }
  index = get_block();
  if (index == File_Block_Map::invalid_index) {
    errno = no_block_error;
    return -1;
  }
  map_.add(index, request.file, file_block);
  // Waiting before the load starts: a load that cannot start hands the error to this request.
  wait_on(request, index);
  Load load{request.file, file_block, {index}};
  // The request's next pieces that no block holds come in the same read, as far as blocks can
  // be had for them.
  const std::uint64_t last = std::min((request.position + std::max<std::uint64_t>(request.length, 1) - 1) / size,
                                      file_block + std::max<std::uint64_t>(max_read_bytes / size, 1) - 1);
  for (std::uint64_t k = file_block + 1; k <= last && map_.find(request.file, k) == File_Block_Map::invalid_index;
       ++k) {
    const std::uint32_t next = get_block(load.blocks);
    if (next == File_Block_Map::invalid_index) break;
    map_.add(next, request.file, k);
    load.blocks.push_back(next);
  }
  load_blocks(std::move(load));
  return 0;
}

// The request may be waiting on a block, have an error in failed_, or be picked already for the
// running delivery round. In that round its entry is nulled, not erased, because handle_time_out
// is walking delivering_ by position. A read under way goes on and fills the cache.
void File_System::cancel_request(File_Data_Request& request) {
  readers_index_.remove(request.requester);
  stat_.current_read_files = static_cast<std::uint32_t>(readers_index_.files());
  auto waits = waits_on_.find(&request);
  if (waits != waits_on_.end()) {
    auto set = waiting_.find(waits->second);
    set->second.erase(&request);
    if (set->second.empty()) waiting_.erase(set);
    waits_on_.erase(waits);
  }
  std::erase_if(failed_, [&](const auto& f) { return f.first == &request; });
  for (auto& d : delivering_) {
    if (d.first == &request) d.first = nullptr;
  }
}

// waiting_ and waits_on_ mirror each other, so both change together. An earlier wait or
// undelivered error of this request is dropped first; otherwise it could be answered twice.
void File_System::wait_on(File_Data_Request& request, std::uint32_t index) {
  auto waits = waits_on_.find(&request);
  if (waits != waits_on_.end()) {
    auto set = waiting_.find(waits->second);
    set->second.erase(&request);
    if (set->second.empty()) waiting_.erase(set);
  }
  std::erase_if(failed_, [&](const auto& f) { return f.first == &request; });
  waiting_[index].insert(&request);
  waits_on_[&request] = index;
}

std::vector<File_Data_Request*> File_System::take_waiters(std::uint32_t index) {
  std::vector<File_Data_Request*> out;
  auto set = waiting_.find(index);
  if (set == waiting_.end()) return out;
  out.assign(set->second.begin(), set->second.end());
  for (File_Data_Request* r : out) waits_on_.erase(r);
  waiting_.erase(set);
  return out;
}

// Returns a block that is still in the free set, so the caller must add it to the map before
// asking for another. reserved names the blocks of the load being built: they are mapped but not
// yet in working_ or loading_queued_, so without it they could be evicted again.
std::uint32_t File_System::get_block(const std::vector<std::uint32_t>& reserved) {
  std::uint32_t index = map_.lowest_free();
  if (index != File_Block_Map::invalid_index) return index;
  // Blocks nobody needs now, ranked by how many requesters read their file, then by number.
  std::vector<std::pair<std::size_t, std::uint32_t>> candidates;
  for (std::uint32_t i = 0; i < map_.block_count(); ++i) {
    if (!map_.mapped(i) || pool_->has_views(i) || waiting_.count(i) != 0 || working_.count(i) != 0 ||
        loading_queued_.count(i) != 0 || std::find(reserved.begin(), reserved.end(), i) != reserved.end()) {
      continue;
    }
    candidates.emplace_back(readers_index_.count(map_.entry(i).file), i);
  }
  if (candidates.empty()) return File_Block_Map::invalid_index;
  // Evicts a batch so that the next calls find free blocks without this scan. With eviction_count_
  // 2 and candidates 3 (two readers), 5 and 7 (none), blocks 5 and 7 go; 5 is returned and 7 stays
  // free.
  const std::size_t n = std::min<std::size_t>(std::max<std::uint32_t>(eviction_count_, 1), candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(n), candidates.end());
  for (std::size_t i = 0; i < n; ++i) {
    map_.remove(candidates[i].second);
    ++stat_.discard_blocks;
  }
  return candidates.front().second;
}

void File_System::load_blocks(Load load) {
  const File_Handle& handle = handles_.at(load.file);
  if (handle.changed) {
    // Queued before a read found the file changed.
    for (std::uint32_t index : load.blocks) fail_block(index, Opened_File::changed_error);
    return;
  }
  if (idle_readers_.empty()) {
    loading_queued_.insert(load.blocks.begin(), load.blocks.end());
    load_queue_.push_back(std::move(load));
    return;
  }
  const std::uint32_t slot = idle_readers_.front();
  idle_readers_.pop_front();
  // Each block of a read counts as one read in the statistics, as when every block was read on
  // its own.
  std::vector<ACE_Message_Block*> blocks;
  blocks.reserve(load.blocks.size());
  for (std::uint32_t index : load.blocks) {
    working_[index] = slot;
    ++stat_.total_ios;
    ACE_Message_Block& block = pool_->block(index);
    block.reset();
    pool_->filled(index, 0);
    blocks.push_back(&block);
  }
  note_ios();
  const std::uint64_t size = pool_->block_size();
  // The first block's number identifies the read, as a block belongs to at most one load at a
  // time. reading_ is filled only after read returns, which works because a reader never calls
  // back from inside read.
  const std::uint32_t token = load.blocks.front();
  if (reader_->read(slot, load.file, blocks, size * blocks.size(), load.file_block * size, token, handle.opened) != 0) {
    const int error = errno;
    release_reader(load);
    for (std::uint32_t index : load.blocks) fail_block(index, error);
    return;
  }
  reading_.emplace(token, std::move(load));
}

// All blocks of a load share one slot, so the first names it. working_ is keyed by block, which
// makes current_ios a count of blocks, not of reads.
void File_System::release_reader(const Load& load) {
  auto working = working_.find(load.blocks.front());
  idle_readers_.push_back(working->second);
  for (std::uint32_t index : load.blocks) working_.erase(index);
  stat_.current_ios = static_cast<std::uint32_t>(working_.size());
}

void File_System::block_read(std::uint32_t token, std::size_t bytes, int error) {
  auto read = is_open() ? reading_.find(token) : reading_.end();
  if (read == reading_.end()) return;
  const Load load = std::move(read->second);
  reading_.erase(read);
  stat_.load_blocks += static_cast<std::uint32_t>(load.blocks.size());
  stat_.load_bytes += bytes;
  release_reader(load);
  if (error == Opened_File::changed_error) file_changed(load.file);
  const std::size_t size = pool_->block_size();
  for (std::size_t i = 0; i < load.blocks.size(); ++i) {
    const std::uint32_t index = load.blocks[i];
    // Blocks fill in order: with 4096-byte blocks and 5000 bytes read, the first gets 4096, the
    // second 904 and a third 0.
    const std::size_t filled = bytes > i * size ? std::min(bytes - i * size, size) : 0;
    if (error != 0) {
      fail_block(index, error);
    } else if (filled == 0) {
      // The piece lies past the file's end: nothing to keep.
      fail_block(index, past_end_error);
    } else {
      pool_->filled(index, static_cast<std::uint32_t>(filled));
      schedule_delivery(index);
    }
  }
  if (!load_queue_.empty()) {
    Load next = std::move(load_queue_.front());
    load_queue_.pop_front();
    for (std::uint32_t index : next.blocks) loading_queued_.erase(index);
    load_blocks(std::move(next));
  }
}

void File_System::fail_block(std::uint32_t index, int error) {
  // The block is free again at once; its waiters leave it now, so a piece read into it next
  // never reaches them and they get only their error.
  map_.remove(index);
  for (File_Data_Request* r : take_waiters(index)) failed_.emplace_back(r, error);
  // The invalid index adds no block to pending_; it only sees to it that a timer is set for the
  // new entries in failed_.
  schedule_delivery(File_Block_Map::invalid_index);
}

void File_System::schedule_delivery(std::uint32_t index) {
  // Many blocks may become ready before the timer runs; pending_ gathers them and one timer serves
  // them all. If scheduling fails, pending_ keeps them for the repeating timer.
  if (index != File_Block_Map::invalid_index) pending_.insert(index);
  if (deliver_timer_ != -1) return;
  deliver_timer_ = loop().schedule_timer(*this, &deliver_act, ACE_Time_Value::zero);
  if (deliver_timer_ == -1) KX_LOG_WARN(class_logger(), "schedule deliver timer failed. err=" << errno);
}

void File_System::handle_time_out(const ACE_Time_Value&, const void* act) {
  if (act == &repeat_act) {
    KX_LOG_TRACE(class_logger(), "repeat deliver timeout.");
    if (deliver_timer_ != -1) {
      KX_LOG_DEBUG(class_logger(), "repeat deliver, so cancel deliver timer.");
      loop().cancel_timer(deliver_timer_);
      deliver_timer_ = -1;
    }
  } else {
    deliver_timer_ = -1;
    KX_LOG_TRACE(class_logger(), "deliver timeout.");
  }
  // Requesters may ask again or withdraw from inside their callback: what is delivered now is
  // fixed first, and a withdrawn request is struck from it.
  delivering_.clear();
  for (const auto& [request, error] : failed_) delivering_.emplace_back(request, Delivering{File_Block_Map::invalid_index, error});
  failed_.clear();
  for (std::uint32_t index : pending_) {
    // A block whose waiters all withdrew may have been evicted and be loading another piece
    // since: its new waiters get that piece when the read completes.
    if (working_.count(index) != 0 || loading_queued_.count(index) != 0) continue;
    for (File_Data_Request* r : take_waiters(index)) delivering_.emplace_back(r, Delivering{index, 0});
  }
  pending_.clear();
  // A callback may close the cache, which empties delivering_, so both conditions are checked
  // again before each delivery. Requests made in a callback wait for a later run, for which
  // deliver_timer_ is already clear.
  for (std::size_t i = 0; i < delivering_.size() && is_open(); ++i) {
    File_Data_Request* request = delivering_[i].first;
    if (request != nullptr) deliver(*request, delivering_[i].second.index, delivering_[i].second.error);
  }
  delivering_.clear();
}

void File_System::deliver(File_Data_Request& request, std::uint32_t index, int error) {
  File_Data_Delivery delivery{request.head, 0, static_cast<std::uint32_t>(error), request.requester};
  if (error == 0) {
    // Only bytes that were read: a short last block never yields what lies behind the file.
    const std::uint64_t offset = request.position % pool_->block_size();
    const std::uint64_t filled = pool_->filled(index);
    // With 4096-byte blocks, position 6000 is offset 1904; if the block holds 2500 bytes, a
    // request for 5000 gets 596. With nothing left behind the offset, or a length of 0, the
    // request ends with past_end_error.
    const std::uint64_t bytes = std::min(request.length, filled > offset ? filled - offset : 0);
    if (bytes == 0) {
      delivery.error = past_end_error;
    } else if (request.head == nullptr) {
      delivery.error = EINVAL;
    } else if (ACE_Message_Block* view = pool_->view(index, offset, bytes)) {
      // The view raises the data block's reference count, so has_views keeps get_block from
      // evicting the block until the session releases it.
      request.head->cont(view);
      delivery.bytes = static_cast<std::uint32_t>(bytes);
    } else {
      delivery.error = ENOMEM;
    }
  }
  stat_.resp_bytes += delivery.bytes;
  // Comes last: the session may reuse or free the request inside the callback, so it is not
  // touched afterwards.
  request.requester->handle_data_respond(delivery);
}

void File_System::file_changed(int file) {
  File_Handle& handle = handles_.at(file);
  if (handle.changed) return;
  // Nothing already cached is thrown away: request_data goes on serving held blocks and refuses
  // only new reads, and find_file refuses the file until its listing has a new reload number.
  handle.changed = true;
  KX_LOG_WARN(class_logger(), "file with cid: [" << bytes_to_hex(handle.gcid.data(), handle.gcid.size())
                                  << " ] changed since it was opened: what was read since is dropped. path="
                                  << handle.opened->path());
}

void File_System::note_reading_files() {
  stat_.current_read_files = static_cast<std::uint32_t>(readers_index_.files());
  stat_.max_read_files = std::max(stat_.max_read_files, stat_.current_read_files);
}

void File_System::note_ios() {
  stat_.current_ios = static_cast<std::uint32_t>(working_.size());
  stat_.max_ios = std::max(stat_.max_ios, stat_.current_ios);
}

void File_System::reset_stat() {
  stat_ = File_System_Stat{};
  stat_.total_files = manager_ ? static_cast<std::uint32_t>(manager_->resources().size()) : 0;
  stat_.total_active_files = static_cast<std::uint32_t>(open_files_.size());
  // The maxima start from what is running now, not from 0, so a maximum is never below its current
  // value.
  stat_.current_read_files = stat_.max_read_files = static_cast<std::uint32_t>(readers_index_.files());
  stat_.current_ios = stat_.max_ios = static_cast<std::uint32_t>(working_.size());
}

}  // namespace conveyor
