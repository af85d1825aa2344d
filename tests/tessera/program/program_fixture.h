// An install tree of the publish service (bin/tessera, conf, dat, stat, sysfile, log) beside a
// temporary service registry, with the program run from the tree's bin/.
#pragma once

#include "service_fixture.h"
#include "tests/support/loopback_sockets.h"

#include <chrono>
#include <string>
#include <vector>

// Sends one request to 127.0.0.1:port and reads until the listener closes (at most ten seconds
// of silence); empty while nothing listens there.
std::string exchange_once(unsigned short port, const std::string& request);

class Program_Test : public Service_Test {
 protected:
  void SetUp() override;

  // Runs bin/tessera with the arguments: what it printed (both streams) and its exit code.
  Run tessera(const std::string& args);

  // The service as the registry has it (installed first by the test).
  std::unique_ptr<svc::Service> publish_service();

  // Polls the status until `done` holds or the time is up (then fails the test).
  svc::Service_Status wait_long(svc::Service& service, std::chrono::seconds limit,
                                const std::function<bool(const svc::Service_Status&)>& done);

  // The service's log, and the status reports in it in order: "<state> <check point>", with
  // " exit <code>" for the stopped state.
  std::string log() const;
  std::vector<std::string> reported_statuses() const;

  // Writes a file below the tree.
  void write(const std::string& rel, const std::string& text) const;
  void remove(const std::string& rel) const;

  std::string tree_;
};
