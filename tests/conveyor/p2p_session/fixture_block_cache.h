// A block cache for session tests over real files: it answers asks with views of what pread
// gives, cut at the end of its blocks as the real cache cuts them, on the next turn of the loop.
// A test can hold deliveries back (to act while a session gathers) and make asks fail.
// Loop thread only.
#pragma once

#include "conveyor/p2p/session/block_cache.h"
#include "platform/proactor/handler.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Fixture_Block_Cache : public Block_Cache, public proactor::Handler {
 public:
  explicit Fixture_Block_Cache(proactor::Proactor& loop, std::uint64_t block_size = 65536);
  ~Fixture_Block_Cache() override;

  void add_file(const std::string& gcid, std::uint64_t size, const std::string& path);

  int find_file(const std::string& gcid, std::uint64_t file_size) override;
  int request_data(File_Data_Request& request) override;
  void cancel_request(File_Data_Request& request) override;

  // While held, asks wait; releasing delivers them on the next turn.
  void hold(bool on);
  // While held: delivers the asks waiting now, on the next turn, and stays held.
  void step();
  // The next ask fails with errno 20011.
  void fail_next() { fail_next_ = true; }
  std::size_t waiting() const { return pending_.size(); }
  std::size_t asks() const { return asks_; }

  void handle_time_out(const ACE_Time_Value& now, const void* act) override;

 private:
  void schedule();

  struct File {
    std::uint64_t size;
    int fd;
  };
  proactor::Proactor& loop_;
  std::uint64_t block_size_;
  std::map<std::string, int> by_gcid_;
  std::vector<File> files_;
  std::vector<File_Data_Request*> pending_;
  bool held_ = false;
  bool fail_next_ = false;
  bool scheduled_ = false;
  bool stepping_ = false;
  std::size_t asks_ = 0;
};
