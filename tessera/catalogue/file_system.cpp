#include "tessera/catalogue/file_system.h"

#include "platform/proactor/proactor.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace NLib {

namespace {

// The token of a load carries the pool's generation in its high half and the block in its low
// half, so that a read of a released pool is told from the current ones.
constexpr int kIndexBits = 32;

std::uintptr_t make_token(std::uint32_t generation, std::size_t memory_index) {
  return (static_cast<std::uintptr_t>(generation) << kIndexBits) | static_cast<std::uint32_t>(memory_index);
}

}  // namespace

File_System& File_System::instance() {
  static File_System* cache = new File_System;
  return *cache;
}

File_System::File_System(proactor::Proactor* loop) : proactor::Handler(loop), loop_(loop) {}

File_System::~File_System() {
  release();
  // A read still in flight writes into its block when it completes, after this object is
  // gone: those few blocks are left to it rather than freed under it.
  for (auto& entry : retired_) entry.second.release();
}

proactor::Proactor& File_System::loop() const { return loop_ != nullptr ? *loop_ : *proactor::Proactor::instance(); }

bool File_System::configure(std::uint32_t block_size, std::uint32_t block_count) {
  if (configured() || block_size == 0 || block_count == 0) return false;
  ++generation_;
  block_size_ = block_size;
  for (std::uint32_t i = 0; i < block_count; ++i) blocks_.push_back(std::make_unique<ACE_Message_Block>(block_size));
  slots_.assign(block_count, Block_Slot{});
  waiting_.assign(block_count, {});
  for (std::size_t i = 0; i < read_objects; ++i) idle_reads_.push_back(std::make_unique<proactor::Asynch_Read_File>());
  next_unused_ = clock_hand_ = 0;
  return true;
}

std::int64_t File_System::block_index(std::uint64_t offset) const {
  KX_ASSERT(configured());
  return static_cast<std::int64_t>(offset / block_size_);
}

std::uint64_t File_System::block_start(std::int64_t index) const {
  return static_cast<std::uint64_t>(index) * block_size_;
}

const void* File_System::load_token(std::size_t memory_index) const {
  return reinterpret_cast<const void*>(make_token(generation_, memory_index));
}

bool File_System::take_block(ACE_HANDLE file, std::int64_t file_index, std::size_t& memory_index, bool& hit) {
  auto held = integrity_.find({file, file_index});
  if (held != integrity_.end()) {
    memory_index = held->second;
    hit = true;
    return true;
  }
  hit = false;
  if (next_unused_ < blocks_.size()) {
    memory_index = next_unused_++;
  } else {
    // Take over the first block, from the hand on, that nobody waits for.
    std::size_t i = 0;
    for (; i < blocks_.size(); ++i) {
      const std::size_t m = (clock_hand_ + i) % blocks_.size();
      if (m != delivering_ && !slots_[m].loading && waiting_[m].empty() && finished_.count(m) == 0) {
        memory_index = m;
        break;
      }
    }
    if (i == blocks_.size()) return false;
    clock_hand_ = (memory_index + 1) % blocks_.size();
    forget(memory_index);
  }
  slots_[memory_index] = Block_Slot{file, file_index, true};
  integrity_[{file, file_index}] = memory_index;
  file_blocks_[file].insert(memory_index);
  return true;
}

void File_System::forget(std::size_t memory_index) {
  Block_Slot& slot = slots_[memory_index];
  if (slot.file_index != INVALID_INDEX) {
    integrity_.erase({slot.file, slot.file_index});
    auto f = file_blocks_.find(slot.file);
    if (f != file_blocks_.end()) {
      f->second.erase(memory_index);
      if (f->second.empty()) file_blocks_.erase(f);
    }
  }
  slot = Block_Slot{};
}

int File_System::request(ACE_HANDLE file, File_Data_Requester& requester, ACE_Message_Block& destination,
                         std::uint64_t offset, std::uint32_t length) {
  if (!configured() || length == 0) return -1;
  ++requests_;
  const Data_Request request{&requester, &destination, offset, length};
  const std::int64_t index = block_index(offset);
  std::size_t m = 0;
  bool hit = false;
  if (!take_block(file, index, m, hit)) {
    refused_.push_back(request);
    record_finished(SIZE_MAX, EBUSY);
    return 0;
  }
  waiting_[m].push_back(request);
  if (hit) {
    ++hits_;
    // A block still loading answers its waiting requests when the read completes.
    if (!slots_[m].loading) record_finished(m, 0);
    return 0;
  }
  start_load({m, file, index});
  return 0;
}

void File_System::start_load(const Load_Request& load) {
  KX_ASSERT(working_reads_.count(load.memory_index) == 0);
  if (idle_reads_.empty()) {
    load_requests_.push_back(load);
    return;
  }
  std::unique_ptr<proactor::Asynch_Read_File> reader = std::move(idle_reads_.back());
  idle_reads_.pop_back();
  ACE_Message_Block& block = *blocks_[load.memory_index];
  block.reset();
  if (reader->open(*this, load.file, nullptr, &loop()) != 0 ||
      reader->read(block, block_size_, block_start(load.file_index), load_token(load.memory_index)) != 0) {
    const int error = errno;
    idle_reads_.push_back(std::move(reader));
    slots_[load.memory_index].loading = false;
    forget(load.memory_index);
    record_finished(load.memory_index, error);
    return;
  }
  working_reads_[load.memory_index] = std::move(reader);
}

void File_System::handle_read_file(const proactor::Read_File_Result& result) {
  const auto token = reinterpret_cast<std::uintptr_t>(result.act());
  if (static_cast<std::uint32_t>(token >> kIndexBits) != generation_ || !configured()) {
    retired_.erase(result.act());  // the read of a released pool: its block can go now
    return;
  }
  const std::size_t m = token & 0xFFFFFFFFu;
  auto reader = working_reads_.find(m);
  if (reader != working_reads_.end()) {
    idle_reads_.push_back(std::move(reader->second));
    working_reads_.erase(reader);
  }
  slots_[m].loading = false;
  if (!result.success()) forget(m);
  record_finished(m, result.error());
  if (!load_requests_.empty() && !idle_reads_.empty()) {
    const Load_Request next = load_requests_.front();
    load_requests_.pop_front();
    start_load(next);
  }
}

void File_System::record_finished(std::size_t memory_index, int error) {
  if (memory_index != SIZE_MAX) finished_[memory_index] = error;
  if (completion_timer_) return;
  completion_timer_ = true;
  loop().schedule_timer(*this, nullptr, ACE_Time_Value::zero);
}

void File_System::answer(const Data_Request& request, std::size_t memory_index, int error) {
  File_Data_Answer a{request.requester, request.destination, 0, error};
  if (error == 0) {
    const ACE_Message_Block& block = *blocks_[memory_index];
    const std::uint64_t pos = request.offset - block_start(block_index(request.offset));
    KX_ASSERT(pos < block_size_);
    // A block at the end of the file holds fewer bytes than the pool's block size.
    const std::uint64_t held = block.length();
    const std::uint64_t length = pos >= held ? 0 : std::min<std::uint64_t>(request.length, held - pos);
    const std::uint64_t room = request.destination->space();
    a.length = static_cast<std::uint32_t>(std::min(length, room));
    std::memcpy(request.destination->wr_ptr(), block.rd_ptr() + pos, a.length);
    request.destination->wr_ptr(a.length);
  }
  request.requester->on_file_data(a);
}

void File_System::deliver_finished() {
  std::map<std::size_t, int> finished;
  finished.swap(finished_);
  std::vector<Data_Request> refused;
  refused.swap(refused_);
  // A requester may release the cache from its answer (and even set it up anew): the release
  // answers every request still waiting, and the requests in hand here are cancelled.
  const std::uint32_t generation = generation_;
  for (const auto& [m, error] : finished) {
    if (generation_ != generation) break;
    std::list<Data_Request> requests;
    requests.swap(waiting_[m]);
    delivering_ = m;
    for (const Data_Request& r : requests) answer(r, m, generation_ == generation ? error : ECANCELED);
    delivering_ = SIZE_MAX;
  }
  for (const Data_Request& r : refused) answer(r, 0, EBUSY);
}

void File_System::handle_time_out(const ACE_Time_Value&, const void* act) {
  if (act != nullptr) {
    log_statistics();
    return;
  }
  completion_timer_ = false;
  deliver_finished();
}

void File_System::log_statistics() const {
  if (requests_ == 0) return;
  ACE_DEBUG((LM_DEBUG, "%u [ %u / %u ]\n", static_cast<unsigned>(hits_ * 1000 / requests_),
             static_cast<unsigned>(hits_), static_cast<unsigned>(requests_)));
}

void File_System::release() {
  if (completion_timer_) loop().cancel_timer(*this);
  completion_timer_ = false;
  // Reads in flight keep their blocks until they complete; the readers themselves are dropped
  // (a read a reader thread is running finishes first).
  for (auto& [m, reader] : working_reads_) {
    reader.reset();
    retired_[load_token(m)] = std::move(blocks_[m]);
  }
  working_reads_.clear();
  idle_reads_.clear();
  load_requests_.clear();
  std::vector<std::pair<Data_Request, std::size_t>> cancelled;
  for (std::size_t m = 0; m < waiting_.size(); ++m) {
    for (const Data_Request& r : waiting_[m]) cancelled.push_back({r, m});
  }
  for (const Data_Request& r : refused_) cancelled.push_back({r, 0});
  waiting_.clear();
  refused_.clear();
  finished_.clear();
  blocks_.clear();
  slots_.clear();
  integrity_.clear();
  file_blocks_.clear();
  next_unused_ = clock_hand_ = 0;
  block_size_ = 0;
  ++generation_;
  for (const auto& [r, m] : cancelled) r.requester->on_file_data({r.requester, r.destination, 0, ECANCELED});
}

}  // namespace NLib
