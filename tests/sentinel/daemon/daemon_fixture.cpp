/*
 * Builds an install tree below the test's directory and runs the daemon from it against the
 * registry behind scm_. SetUp lays out the tree before anything else can use it; start_daemon and
 * stop_daemon then drive the service, and the tests follow its progress through the files it
 * writes. Relative paths in read and wait_for_text start at tree_.
 */
#include "daemon_fixture.h"

#include "tests/support/wait_for.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

void Daemon_Test::SetUp() {
  Service_Test::SetUp();
  tree_ = dir_ + "/tree";
  for (const char* sub : {"bin", "conf", "log"}) fs::create_directories(tree_ + "/" + sub);
  std::error_code ec;
  // A hard link cannot cross file systems; the copy covers that case, and throws if it fails as
  // well.
  fs::create_hard_link(SENTINEL_PROGRAM, tree_ + "/bin/sentinel", ec);
  if (ec) fs::copy_file(SENTINEL_PROGRAM, tree_ + "/bin/sentinel");
  report_dirs_.push_back(tree_ + "/log");
  fs::copy_file(std::string(KX_STAGE_DIR) + "/conf/daemon_services.conf", tree_ + "/conf/daemon_services.conf");
  std::ofstream(tree_ + "/conf/daemon_prop.conf")
      << "log4cplus.rootLogger=TRACE, F\nlog4cplus.appender.F=log4cplus::FileAppender\n"
         "log4cplus.appender.F.File=../log/sentinel.log\nlog4cplus.appender.F.layout=log4cplus::PatternLayout\n"
         "log4cplus.appender.F.layout.ConversionPattern=%-5p %c - %m%n\n";
}

Service_Test::Run Daemon_Test::sentinel(const std::string& args) { return run_command(tree_ + "/bin/sentinel " + args); }

std::unique_ptr<svc::Service> Daemon_Test::start_daemon() {
  auto daemon = service("QUMADaemonService");
  // A second start in the same test finds the service registered and skips the install.
  if (!daemon) {
    Run install = sentinel("-i");
    EXPECT_EQ(install.exit_code, 0) << install.output;
    daemon = service("QUMADaemonService");
  }
  EXPECT_TRUE(daemon);
  // EXPECT_TRUE does not leave the function, so a failed install ends here and callers must check
  // for null.
  if (!daemon) return nullptr;
  EXPECT_TRUE(svc::start_service(*daemon)) << svc::last_error_message();
  wait_for_state(*daemon, svc::SERVICE_RUNNING);
  return daemon;
}

void Daemon_Test::stop_daemon(svc::Service& daemon) {
  svc::Service_Status status;
  EXPECT_TRUE(svc::control_service(daemon, svc::SERVICE_CONTROL_STOP, status)) << svc::last_error_message();
  EXPECT_EQ(wait_for_state(daemon, svc::SERVICE_STOPPED).win32_exit_code, 0u);
}

std::unique_ptr<svc::Service> Daemon_Test::service(const std::string& name) { return svc::open_service(*scm_, name); }

svc::Service_Status Daemon_Test::status_of(const std::string& name) {
  svc::Service_Status status;
  auto s = service(name);
  EXPECT_TRUE(s && svc::query_service_status(*s, status)) << name;
  return status;
}

std::string Daemon_Test::read(const std::string& rel) const {
  std::ifstream in(tree_ + "/" + rel);
  // A file that cannot be opened reads as empty, so wait_for_text keeps polling until the log
  // appears.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Daemon_Test::wait_for_text(const std::string& rel, const std::string& text, std::chrono::seconds limit) {
  return kxtest::wait_for([&] { return read(rel).find(text) != std::string::npos; }, limit);
}
