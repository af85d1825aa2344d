// NLib::File_System: a cache of fixed-size file blocks over the event loop. A request for a
// range of an open file is answered from the block held in memory, or the block is read from
// disk on the loop's file readers first. Answers are delivered on the loop thread, never from
// inside the request call. The publish service makes the process-wide instance only to release
// it at shutdown; nothing there configures or uses it.
//
// Loop thread only (or the thread that will run the loop, before it runs).
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/asynch_read_file.h"
#include "platform/proactor/handler.h"

#include <ace/Message_Block.h>

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace NLib {

class File_Data_Requester;

// What a requester receives: the destination block of its request, the bytes copied into it
// (0 on an error or past the end of the file) and the error (0, or an errno value).
struct File_Data_Answer {
  File_Data_Requester* requester = nullptr;
  ACE_Message_Block* block = nullptr;
  std::uint32_t length = 0;
  int error = 0;
};

class File_Data_Requester {
 public:
  virtual ~File_Data_Requester() = default;
  virtual void on_file_data(const File_Data_Answer& answer) = 0;
};

class File_System : public proactor::Handler {
 public:
  KX_CLASS_LOGGER("File_System")

  static constexpr std::int64_t INVALID_INDEX = -1;
  // Reads that may run at once; further loads wait in order.
  static constexpr std::size_t read_objects = 4;

  // The process-wide cache on the process's event loop, made on first use, holding nothing.
  static File_System& instance();

  explicit File_System(proactor::Proactor* loop = nullptr);
  ~File_System() override;
  File_System(const File_System&) = delete;
  File_System& operator=(const File_System&) = delete;

  // Makes the block pool: `block_count` blocks of `block_size` bytes. False when the cache is
  // configured already or either number is 0.
  bool configure(std::uint32_t block_size, std::uint32_t block_count);
  bool configured() const { return !blocks_.empty(); }

  // Asks for up to `length` bytes at `offset` of `file`, cut at the end of the block that holds
  // `offset`; the bytes are appended to `destination`, which must have room for them and stay
  // until the answer. -1 when the cache is not configured or the length is 0; every request
  // that returns 0 is answered exactly once (the answers of a release come with ECANCELED).
  int request(ACE_HANDLE file, File_Data_Requester& requester, ACE_Message_Block& destination,
              std::uint64_t offset, std::uint32_t length);

  std::int64_t block_index(std::uint64_t offset) const;
  std::uint64_t block_start(std::int64_t index) const;

  // Drops every part of the cache; waiting requests are answered with ECANCELED.
  void release();

  // Logs "hits×1000/requests [ hits / requests ]" when there were requests.
  void log_statistics() const;
  std::uint64_t hits() const { return hits_; }
  std::uint64_t requests() const { return requests_; }

  void handle_read_file(const proactor::Read_File_Result& result) override;
  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 private:
  struct Data_Request {
    File_Data_Requester* requester;
    ACE_Message_Block* destination;
    std::uint64_t offset;
    std::uint32_t length;
  };
  // What a memory block holds.
  struct Block_Slot {
    ACE_HANDLE file = ACE_INVALID_HANDLE;
    std::int64_t file_index = INVALID_INDEX;
    bool loading = false;
  };
  struct Load_Request {
    std::size_t memory_index;
    ACE_HANDLE file;
    std::int64_t file_index;
  };

  proactor::Proactor& loop() const;
  // A memory block for (file, index): the one holding it, a fresh one, or the oldest idle
  // one taken over; false when every block is busy.
  bool take_block(ACE_HANDLE file, std::int64_t file_index, std::size_t& memory_index, bool& hit);
  void forget(std::size_t memory_index);
  void start_load(const Load_Request& load);
  void record_finished(std::size_t memory_index, int error);
  void answer(const Data_Request& request, std::size_t memory_index, int error);
  void deliver_finished();
  const void* load_token(std::size_t memory_index) const;

  proactor::Proactor* loop_;
  std::uint32_t block_size_ = 0;
  // The pool and the map of what each block holds.
  std::vector<std::unique_ptr<ACE_Message_Block>> blocks_;
  std::vector<Block_Slot> slots_;
  std::map<std::pair<ACE_HANDLE, std::int64_t>, std::size_t> integrity_;  // (file, index) → block
  std::map<ACE_HANDLE, std::set<std::size_t>> file_blocks_;
  std::size_t next_unused_ = 0;
  std::size_t clock_hand_ = 0;  // where the search for a block to take over starts
  // Requests waiting per memory block.
  std::vector<std::list<Data_Request>> waiting_;
  // Idle read objects, the one working for each block, and loads waiting for a read object.
  std::vector<std::unique_ptr<proactor::Asynch_Read_File>> idle_reads_;
  std::map<std::size_t, std::unique_ptr<proactor::Asynch_Read_File>> working_reads_;
  std::deque<Load_Request> load_requests_;
  // Blocks of a released pool whose reads are still in flight: kept until they complete.
  std::map<const void*, std::unique_ptr<ACE_Message_Block>> retired_;
  std::vector<Data_Request> refused_;  // every block busy: answered with EBUSY
  std::map<std::size_t, int> finished_;  // memory block → error of its load (0: ready)
  // The block whose answers are being delivered: a request made from an answer must not take
  // it over while its other requests are still copied from it.
  std::size_t delivering_ = SIZE_MAX;
  bool completion_timer_ = false;
  std::uint32_t generation_ = 0;  // tells the loads of a released pool from the current ones
  std::uint64_t hits_ = 0;
  std::uint64_t requests_ = 0;
};

}  // namespace NLib
