#include "conveyor_fixture.h"

#include "tests/support/loopback_sockets.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

void Conveyor_Test::SetUp() {
  Service_Test::SetUp();
  tree_ = dir_ + "/tree";
  for (const char* sub : {"bin", "conf", "dat", "stat", "log"}) fs::create_directories(tree_ + "/" + sub);
  // The program finds its tree from its own path: a link to the built file, or a copy.
  std::error_code ec;
  fs::create_hard_link(CONVEYOR_PROGRAM, tree_ + "/bin/conveyor", ec);
  if (ec) fs::copy_file(CONVEYOR_PROGRAM, tree_ + "/bin/conveyor");
  report_dirs_.push_back(tree_ + "/log");
  for (const char* file : {"dt_services.conf", "dt_prop.conf"})
    fs::copy_file(std::string(KX_STAGE_DIR) + "/conf/" + file, tree_ + "/conf/" + file);
  // The P2P port of a service installed on this machine is not the test's to take.
  write("conf/settings.conf", "[P2P_Server]\nport=#" + std::to_string(kxtest::closed_port()) + "\n");
}

Service_Test::Run Conveyor_Test::conveyor(const std::string& args) {
  return run_command(tree_ + "/bin/conveyor " + args);
}

std::unique_ptr<svc::Service> Conveyor_Test::data_service() { return svc::open_service(*scm_, "VEDEVADerezur"); }

std::string Conveyor_Test::read(const std::string& rel) const {
  std::ifstream in(tree_ + "/" + rel);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Conveyor_Test::write(const std::string& rel, const std::string& text) const {
  std::ofstream(tree_ + "/" + rel, std::ios::trunc) << text;
}

bool Conveyor_Test::exists(const std::string& rel) const { return fs::exists(tree_ + "/" + rel); }
