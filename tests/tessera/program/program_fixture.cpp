#include "program_fixture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

std::string exchange_once(unsigned short port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval ten{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &ten, sizeof ten);
  const sockaddr_in to = kxtest::loopback_address(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

void Program_Test::SetUp() {
  Service_Test::SetUp();
  tree_ = dir_ + "/tree";
  for (const char* sub : {"bin", "conf", "dat", "stat", "sysfile", "log"}) fs::create_directories(tree_ + "/" + sub);
  // The program finds its tree from its own path: a link to the built file, or a copy.
  std::error_code ec;
  fs::create_hard_link(TESSERA_PROGRAM, tree_ + "/bin/tessera", ec);
  if (ec) fs::copy_file(TESSERA_PROGRAM, tree_ + "/bin/tessera");
  report_dirs_.push_back(tree_ + "/log");  // where sanitizer builds of the program report
  fs::copy_file(std::string(KX_STAGE_DIR) + "/conf/log4c_seedhost.properties", tree_ + "/conf/log4c_seedhost.properties");
  // Nothing here may reach the network: the report server by address, the reachability
  // checker on a closed local port.
  write("conf/seedhost.conf", "# test settings\nreport.domain=127.0.0.1\n");
  write("conf/adminsvr.conf",
        "# test checker\nadmin.monitor=127.0.0.1\nadmin.monitor.port=" + std::to_string(kxtest::closed_port()) + "\n");
}

Service_Test::Run Program_Test::tessera(const std::string& args) {
  return run_command(tree_ + "/bin/tessera " + args);
}

std::unique_ptr<svc::Service> Program_Test::publish_service() {
  auto service = svc::open_service(*scm_, "QUMAPublishService");
  EXPECT_TRUE(service) << svc::last_error_message();
  return service;
}

svc::Service_Status Program_Test::wait_long(svc::Service& service, std::chrono::seconds limit,
                                            const std::function<bool(const svc::Service_Status&)>& done) {
  svc::Service_Status status;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (svc::query_service_status(service, status) && done(status)) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "service still in state " << status.current_state << " after " << limit.count() << " s";
  return status;
}

std::string Program_Test::log() const {
  std::ifstream in(tree_ + "/log/seedhost.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Program_Test::reported_statuses() const {
  static const std::regex line("service status: ([a-z ]+), check point ([0-9]+), exit code ([0-9]+)");
  std::vector<std::string> statuses;
  std::istringstream in(log());
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    std::string status = m[1].str() + " " + m[2].str();
    if (m[1] == "stopped") status += " exit " + m[3].str();
    statuses.push_back(status);
  }
  return statuses;
}

void Program_Test::write(const std::string& rel, const std::string& text) const {
  fs::path p = tree_ + "/" + rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p);
  out << text;
  if (rel != "conf/seedhost.conf") return;
  // A service installed on this machine holds the default console and transfer ports: a test's
  // service must neither take them nor answer its requests, so it gets free ones of its own
  // unless the test chose them.
  for (const char* key : {"seedhost.monitor.port", "transfer_listener.port"}) {
    if (text.find(key) == std::string::npos) out << '\n' << key << '=' << kxtest::closed_port() << '\n';
  }
}

void Program_Test::remove(const std::string& rel) const { fs::remove(tree_ + "/" + rel); }
