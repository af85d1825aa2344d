// Runs bin/tessera of an install tree as a real service of a registry of its own, asks it for
// a scan of its publish directory on the monitor port as the console does, waits until it is
// idle and reads its memory from /proc.
#pragma once

#include "platform/service/service_manager.h"
#include "tests/support/wire_bytes.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class Memory_Tree;

class Service_Probe {
 public:
  struct Scan_Counts {
    std::uint32_t in_catalogue = 0;
    std::uint32_t published = 0;
  };

  // Installs and starts the tree's program; throws when it does not reach the running state.
  explicit Service_Probe(const Memory_Tree& tree);
  // Stops the service (or kills it) and reaps it.
  ~Service_Probe();
  Service_Probe(const Service_Probe&) = delete;
  Service_Probe& operator=(const Service_Probe&) = delete;

  // Asks for a scan of the publish directory and follows it until the service reports idle
  // and its counts hold still; the counts then.
  Scan_Counts scan();
  // Waits until the service has written its play-URL file after now and its processor time has
  // stood still for `quiet`.
  void wait_until_idle(std::chrono::seconds quiet);
  // A "VmHWM"-style field of /proc/<pid>/status, in bytes.
  std::uint64_t status_bytes(const char* field) const;
  pid_t pid() const { return pid_; }

 private:
  // One request on a connection of its own; the answer's payload (its type checked to be the
  // request's + 1).
  kxtest::Bytes ask(std::uint16_t kind, const kxtest::Bytes& payload) const;
  std::uint64_t processor_ticks() const;

  const Memory_Tree& tree_;
  std::string registry_;
  std::unique_ptr<svc::Service_Manager> scm_;
  std::unique_ptr<svc::Service> service_;
  pid_t pid_ = 0;
};
