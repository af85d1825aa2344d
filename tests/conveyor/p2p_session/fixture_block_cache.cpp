/*
 * Answers asks by reading files with pread on a later turn of the loop. request_data queues the
 * request, schedule arms one zero-delay timer for the whole queue, and handle_time_out empties the
 * queue and calls the requesters back. The held, scheduled and stepping flags decide whether a
 * turn is armed and whether it delivers. Requests are queued as raw pointers, so a request must
 * stay alive while it waits here.
 */
#include "tests/conveyor/p2p_session/fixture_block_cache.h"

#include "platform/proactor/proactor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

Fixture_Block_Cache::Fixture_Block_Cache(proactor::Proactor& loop, std::uint64_t block_size)
    : Handler(&loop), loop_(loop), block_size_(block_size) {}

Fixture_Block_Cache::~Fixture_Block_Cache() {
  for (const File& f : files_) ::close(f.fd);
}

void Fixture_Block_Cache::add_file(const std::string& gcid, std::uint64_t size, const std::string& path) {
  // The index is taken before the push, so the first file gets 0 and the second 1.
  by_gcid_[gcid] = static_cast<int>(files_.size());
  files_.push_back({size, ::open(path.c_str(), O_RDONLY | O_CLOEXEC)});
}

int Fixture_Block_Cache::find_file(const std::string& gcid, std::uint64_t file_size) {
  auto it = by_gcid_.find(gcid);
  if (it == by_gcid_.end() || files_[it->second].size != file_size) return -1;
  return it->second;
}

int Fixture_Block_Cache::request_data(File_Data_Request& request) {
  ++asks_;
  // The flag works once: the failed ask is counted but not queued, so no delivery follows it.
  if (fail_next_) {
    fail_next_ = false;
    errno = 20011;
    return -1;
  }
  pending_.push_back(&request);
  schedule();
  return 0;
}

void Fixture_Block_Cache::cancel_request(File_Data_Request& request) {
  pending_.erase(std::remove(pending_.begin(), pending_.end(), &request), pending_.end());
}

void Fixture_Block_Cache::hold(bool on) {
  held_ = on;
  schedule();
}

void Fixture_Block_Cache::step() {
  stepping_ = true;
  scheduled_ = true;
  loop_.schedule_timer(*this, nullptr, ACE_Time_Value::zero);
}

void Fixture_Block_Cache::schedule() {
  if (held_ || scheduled_ || pending_.empty()) return;
  scheduled_ = true;
  loop_.schedule_timer(*this, nullptr, ACE_Time_Value::zero);
}

void Fixture_Block_Cache::handle_time_out(const ACE_Time_Value&, const void*) {
  scheduled_ = false;
  // A turn armed before the hold still fires; it leaves the queue as it is unless step() asked for
  // it.
  if (held_ && !stepping_) return;
  stepping_ = false;
  // A requester may ask again from inside its delivery.
  std::vector<File_Data_Request*> now;
  now.swap(pending_);
  for (File_Data_Request* r : now) {
    const File& f = files_.at(static_cast<std::size_t>(r->file));
    // With blocks of 65536, an ask at 65530 gets at most 6 bytes; the requester must ask again for
    // the rest.
    const std::uint64_t bytes = std::min(r->length, block_size_ - r->position % block_size_);
    auto* view = new ACE_Message_Block(bytes);
    const ssize_t got = ::pread(f.fd, view->wr_ptr(), bytes, static_cast<off_t>(r->position));
    File_Data_Delivery d{r->head, 0, 0, r->requester};
    // A short read counts as a failure too, and then nothing is chained to the head.
    if (got == static_cast<ssize_t>(bytes)) {
      view->wr_ptr(bytes);
      d.bytes = static_cast<std::uint32_t>(bytes);
      r->head->cont(view);
    } else {
      d.error = EIO;
      view->release();
    }
    r->requester->handle_data_respond(d);
  }
}
