// An install tree of the data transmission service (bin/conveyor, conf with the shipped files,
// log) beside a temporary service registry.
#pragma once

#include "service_fixture.h"

#include <string>

class Conveyor_Test : public Service_Test {
 protected:
  void SetUp() override;

  // Runs bin/conveyor with the arguments: its exit code and what it printed (both streams).
  Run conveyor(const std::string& args);

  // The service as the registry has it; null when it is not installed.
  std::unique_ptr<svc::Service> data_service();

  std::string read(const std::string& rel) const;
  void write(const std::string& rel, const std::string& text) const;
  bool exists(const std::string& rel) const;

  std::string tree_;
};
