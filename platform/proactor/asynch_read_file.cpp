/*
 * Runs each file read as a job: a pool thread does the preadv calls, then the loop thread moves
 * the block pointers and calls the handler. The job is its own result object, so the byte count
 * and error recorded by the first half are what the second half reports. open has to come before
 * any read, which otherwise fails with EBADF. Jobs carry the address of their Asynch_Read_File as
 * owner, and cancel finds them by it.
 */
#include "platform/proactor/asynch_read_file.h"

#include "platform/proactor/binding.h"
#include "platform/proactor/chain_io.h"
#include "platform/proactor/file_reader_pool.h"
#include "platform/proactor/proactor.h"

#include <sys/uio.h>

#include <climits>

#include <algorithm>
#include <cerrno>

namespace proactor {

namespace {

// preadv refuses more than IOV_MAX entries; the cap of 1024 also bounds the array that run() puts
// on the reader thread's stack.
constexpr int file_max_iov = IOV_MAX < 1024 ? IOV_MAX : 1024;

class Read_File_Op final : public File_Job, public Read_File_Result {
 public:
  Read_File_Op(const void* owner, const std::shared_ptr<Handler_Link>& link, ACE_HANDLE file, ACE_Message_Block& mb,
               std::size_t n, std::uint64_t offset, bool chain, const void* act, const void* key,
               std::shared_ptr<const Read_File_Check> check)
      : File_Job(owner), Read_File_Result(file, mb, n, offset, act, key), link_(link), chain_(chain),
        check_(std::move(check)) {}

  // On a reader thread: only the bytes of the blocks are written here; the block pointers move
  // on the loop thread, in complete().
  void run() override {
    iovec iov[file_max_iov];
    int count;
    if (chain_) {
      count = scatter_chain(message_block_, bytes_to_read_, iov, file_max_iov);
    } else {
      iov[0].iov_base = message_block_->wr_ptr();
      iov[0].iov_len = bytes_to_read_;
      count = 1;
    }
    std::size_t done = 0;
    while (done < bytes_to_read_) {
      ssize_t n = ::preadv(handle_, iov, count, static_cast<off_t>(offset_ + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        // Bytes from earlier rounds still count, so a failed result can carry a non-zero transfer,
        // and complete() moves the pointers by it.
        error_ = errno;
        break;
      }
      if (n == 0) break;  // end of file
      done += static_cast<std::size_t>(n);
      // A short read not at the end of the file: go on behind what arrived.
      std::size_t skip = static_cast<std::size_t>(n);
      // Example: vectors of 100 and 200 bytes and n = 150 give first = 1 and skip = 50. The second
      // vector then starts 50 bytes further on with 150 left, moves to the front, and the next
      // preadv reads at offset_ + 150.
      int first = 0;
      while (first < count && skip >= iov[first].iov_len) skip -= iov[first++].iov_len;
      // All vectors are full. If they covered less than bytes_to_read_, the read ends here with a
      // short count.
      if (first == count) break;
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + skip;
      iov[first].iov_len -= skip;
      std::move(iov + first, iov + count, iov);
      count -= first;
    }
    bytes_transferred_ = done;
    if (check_ && error_ == 0) error_ = check_->after_read(handle_);
  }
  void cancelled() override { error_ = ECANCELED; }
  void complete() override {
    // The blocks often go with their handler: those of a destroyed one are not touched.
    Handler* h = link_->handler;
    if (h == nullptr) return;
    if (chain_) {
      fill_chain(message_block_, bytes_transferred_);
    } else {
      message_block_->wr_ptr(bytes_transferred_);
    }
    h->handle_read_file(*this);
  }

 private:
  std::shared_ptr<Handler_Link> link_;
  bool chain_;
  std::shared_ptr<const Read_File_Check> check_;
};

}  // namespace

Asynch_Read_File::~Asynch_Read_File() { cancel(); }

int Asynch_Read_File::open(Handler& handler, ACE_HANDLE file, const void* completion_key, Proactor* proactor) {
  // Must run before proactor_ is replaced: jobs of the earlier open sit in the old proactor's
  // pool.
  cancel();
  proactor_ = resolve_proactor(handler, proactor);
  link_ = handler.link();
  file_ = file == ACE_INVALID_HANDLE ? handler.handle() : file;
  completion_key_ = completion_key;
  return 0;
}

int Asynch_Read_File::read(ACE_Message_Block& message_block, std::size_t bytes_to_read, std::uint64_t offset,
                           const void* act, std::shared_ptr<const Read_File_Check> check) {
  return start(message_block, std::min(bytes_to_read, message_block.space()), offset, act, false, std::move(check));
}

int Asynch_Read_File::readv(ACE_Message_Block& message_block, std::size_t bytes_to_read, std::uint64_t offset,
                            const void* act, std::shared_ptr<const Read_File_Check> check) {
  std::size_t space = 0;
  // Blocks with 10 and 30 bytes free cut a request for 100 to 40.
  for (ACE_Message_Block* b = &message_block; b; b = b->cont()) space += b->space();
  return start(message_block, std::min(bytes_to_read, space), offset, act, true, std::move(check));
}

int Asynch_Read_File::start(ACE_Message_Block& message_block, std::size_t bytes_to_read, std::uint64_t offset,
                            const void* act, bool chain, std::shared_ptr<const Read_File_Check> check) {
  if (!proactor_ || file_ == ACE_INVALID_HANDLE) {
    errno = EBADF;
    return -1;
  }
  // Also reached when the blocks have no free space, since the callers cut the request to it.
  if (bytes_to_read == 0) {
    errno = EINVAL;
    return -1;
  }
  proactor_->file_readers().submit(std::make_unique<Read_File_Op>(this, link_, file_, message_block, bytes_to_read,
                                                                  offset, chain, act, completion_key_,
                                                                  std::move(check)));
  return 0;
}

int Asynch_Read_File::cancel() {
  if (proactor_) proactor_->file_readers().cancel(this);
  return 0;
}

}  // namespace proactor
