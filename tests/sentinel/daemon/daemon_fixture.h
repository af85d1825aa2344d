// An install tree of the daemon service (bin/sentinel, its shipped service list, a property
// file that logs every check) beside a temporary service registry, where the test service
// stands in for the watched services.
#pragma once

#include "service_fixture.h"
#include "tests/support/text_checks.h"

#include <chrono>
#include <string>

class Daemon_Test : public Service_Test {
 protected:
  void SetUp() override;

  Run sentinel(const std::string& args);

  // Installs sentinel (once), starts it and waits until it runs.
  std::unique_ptr<svc::Service> start_daemon();
  // Stops it and waits until it has stopped.
  void stop_daemon(svc::Service& daemon);

  // The service as the registry has it, or null.
  std::unique_ptr<svc::Service> service(const std::string& name);
  svc::Service_Status status_of(const std::string& name);

  std::string read(const std::string& rel) const;
  // Waits until the file below the tree holds the text, at most `limit`.
  bool wait_for_text(const std::string& rel, const std::string& text, std::chrono::seconds limit);

  std::string tree_;
};
