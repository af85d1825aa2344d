// File_System: conveyor's block cache, the one place through which P2P sessions read published
// files. A fixed pool of equal blocks, each holding one block-aligned piece of one file; missing
// blocks are read with at most read count reads at once (on the event loop's file readers), a
// miss reading in the same call the request's next pieces that no block holds;
// sessions get reference-counted views of a cached block, never copies. When every block is
// taken, one miss frees a batch of the blocks whose files have the fewest readers.
//
// A file is served under a gcid only while it is the file opened for it: every read is checked,
// after it, against what the file was at the open (Opened_File). A read that finds it changed is
// dropped, and the gcid is refused from then on until the publish database lists it anew; blocks
// read before the change are that content and stay servable to the sessions bound to it.
//
// Event-loop thread only: open, close, find_file, request_data, cancel_request, reset_stat and
// every completion and timer run there, so the cache takes no lock. Deliveries always come on
// a later turn of the loop, never from inside request_data.
#pragma once

#include "conveyor/file_system/block_pool.h"
#include "conveyor/file_system/block_reader.h"
#include "conveyor/file_system/file_block_map.h"
#include "conveyor/file_system/file_data.h"
#include "conveyor/file_system/file_reader_index.h"
#include "conveyor/file_system/file_system_stat.h"
#include "conveyor/file_system/opened_file.h"
#include "platform/logging/log.h"
#include "platform/proactor/handler.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace conveyor {

class File_Manager;

class File_System : public proactor::Handler {
 public:
  // errno of a request for which no block can be had (every block viewed, awaited or loading).
  static constexpr int no_block_error = 20011;
  // A miss reads the following pieces that the same request asks for and no block holds yet in
  // the same call, up to this many bytes in all: one large read keeps the disk busier than
  // several of one block, each waiting for the session to ask for the next.
  static constexpr std::uint32_t max_read_bytes = 1024 * 1024;
  // The error of a delivery that would hold no byte: the block ends before the position.
  static constexpr int past_end_error = ENODATA;

  // reader: how blocks are read (none: the proactor's file readers).
  explicit File_System(proactor::Proactor* proactor = nullptr, std::unique_ptr<Block_Reader> reader = nullptr);
  ~File_System() override;

  // The process-wide cache, built on first use; destroy deletes it (after close).
  static File_System* instance();
  static void destroy();

  // Builds the cache: block count blocks of block size bytes (a multiple of the page size),
  // read count readers, eviction count = block count × eviction percentage / 100. Then makes the
  // file manager (manager, or a single-line one without hub reporters when none is given) and
  // runs its init on database. 0, or -1 with errno when the cache cannot be built (what was
  // built is released again; the file manager is then not made).
  int open(std::uint32_t read_count, std::uint32_t block_count, std::uint32_t block_size,
           std::uint32_t eviction_percentage, std::unique_ptr<File_Manager> manager = nullptr,
           const std::string& database = "../dat/published");
  // Cancels the timers, waits for reads that are running, releases the blocks and finalises
  // and deletes the file manager. Pending deliveries are dropped. Open file handles stay.
  void close();
  bool is_open() const { return pool_ != nullptr; }

  // The handle of the published file with this gcid (20 raw bytes) and size, opening it the
  // first time it is asked for under its current listing; -1 when the current catalogue does not
  // list that gcid with that size, or when the file changed since it was opened for that listing.
  int find_file(const std::string& gcid, std::uint64_t file_size);
  // 0 when the request is recorded (its delivery follows), -1 with errno no_block_error when
  // no block can be had, Opened_File::changed_error when the block is not cached and the file
  // changed since it was opened, or EBADF for a handle find_file did not give. A read that finds
  // the file changed delivers Opened_File::changed_error.
  int request_data(File_Data_Request& request);
  // Withdraws a request: no delivery is made for it afterwards.
  void cancel_request(File_Data_Request& request);

  // Starts a new statistics window.
  void reset_stat();
  File_System_Stat& stat() { return stat_; }
  File_Manager* file_manager() { return manager_.get(); }

  std::uint32_t block_size() const { return pool_ ? pool_->block_size() : 0; }
  std::uint32_t block_count() const { return pool_ ? pool_->block_count() : 0; }

  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 private:
  KX_CLASS_LOGGER("File_System")
  // Consecutive pieces of one file read in one call, into blocks not necessarily adjacent.
  struct Load {
    int file;
    std::uint64_t file_block;            // of the first piece
    std::vector<std::uint32_t> blocks;   // in file order; the first one is the read's token
  };
  struct Delivering {
    std::uint32_t index;  // the block, for a delivery of data
    int error;
  };
  // A handle find_file gave: the file as opened for the gcid's listing.
  struct File_Handle {
    std::string gcid;
    std::uint64_t listed_since = 0;            // File_Manager::Listing::since
    std::shared_ptr<const Opened_File> opened;
    bool changed = false;                      // a read found the file changed: no more reads
  };

  proactor::Proactor& loop() const;

  void block_read(std::uint32_t token, std::size_t bytes, int error);
  // A block to load into, or invalid_index; never one of reserved (taken for the same read).
  std::uint32_t get_block(const std::vector<std::uint32_t>& reserved = {});
  void load_blocks(Load load);
  void release_reader(const Load& load);
  void wait_on(File_Data_Request& request, std::uint32_t index);
  std::vector<File_Data_Request*> take_waiters(std::uint32_t index);
  void fail_block(std::uint32_t index, int error);
  void schedule_delivery(std::uint32_t index);
  void deliver(File_Data_Request& request, std::uint32_t index, int error);
  void file_changed(int file);
  void note_reading_files();
  void note_ios();

  std::unique_ptr<Block_Pool> pool_;
  std::unique_ptr<File_Manager> manager_;
  File_Block_Map map_;
  File_Reader_Index readers_index_;
  std::uint32_t eviction_count_ = 0;

  // Requests waiting for each block, and the block each request waits on.
  std::map<std::uint32_t, std::set<File_Data_Request*>> waiting_;
  std::unordered_map<File_Data_Request*, std::uint32_t> waits_on_;
  // Requests whose block failed: they leave their block at once (so no later piece read into
  // it reaches them) and get their error delivery on the next turn.
  std::vector<std::pair<File_Data_Request*, int>> failed_;
  // The deliveries of the running deliver timer; a request withdrawn meanwhile becomes null.
  std::vector<std::pair<File_Data_Request*, Delivering>> delivering_;

  // Reader slots that can each run one read: idle ones in first-in first-out order, busy ones
  // under the blocks they read, and the reads by their token.
  std::unique_ptr<Block_Reader> reader_;
  bool reader_open_ = false;
  std::deque<std::uint32_t> idle_readers_;
  std::map<std::uint32_t, std::uint32_t> working_;  // block -> reader slot
  std::unordered_map<std::uint32_t, Load> reading_;  // first block -> the read
  // Loads waiting for a reader, in arrival order, and their blocks.
  std::deque<Load> load_queue_;
  std::set<std::uint32_t> loading_queued_;

  std::map<std::string, int> open_files_;  // gcid -> the handle of its current listing
  // Every handle given, kept open for the life of the cache's owner: sessions bound to the
  // handle of an earlier listing still read its cached blocks, which the handle's number keys.
  std::unordered_map<int, File_Handle> handles_;

  std::set<std::uint32_t> pending_;  // blocks whose waiters get a delivery on the next turn
  long repeat_timer_ = -1;
  long deliver_timer_ = -1;
  File_System_Stat stat_;
};

}  // namespace conveyor
