// The program run as the service while its name server takes every query and never answers (the
// C library then waits 30 s a try, 5 tries): every server name of its settings goes there, yet
// it reports running, answers the console and stops within their usual times.
#include "program_fixture.h"

#include "platform/service/service_manager.h"
#include "tests/peers/dns/silent_name_server.h"
#include "tests/tessera/monitor/monitor_wire_client.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace svc;
using namespace std::chrono_literals;

namespace {

// Gives this process, and the programs it starts from now on, its own /etc/resolv.conf (a
// private mount namespace with `file` bound over it). Empty when done, else why not.
std::string use_resolv_conf(const std::string& file) {
  if (::geteuid() != 0) return "needs root (a name server on port 53 and a mount namespace)";
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare of the mount namespace failed: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  }
  if (::mount(file.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
    return std::string("cannot bind a resolv.conf over /etc/resolv.conf: ") + std::strerror(errno);
  }
  return "";
}

// A loopback address of this run's own for the name server, so that parallel runs do not meet.
std::string name_server_address() {
  const unsigned pid = static_cast<unsigned>(::getpid());
  return "127.53." + std::to_string(pid / 250 % 250) + "." + std::to_string(pid % 250 + 1);
}

}  // namespace

TEST_F(Program_Test, RunsAnswersTheConsoleAndStopsWhileItsNameServerNeverAnswers) {
  std::unique_ptr<test_peers::Silent_Name_Server> dns;
  if (::geteuid() == 0) dns = std::make_unique<test_peers::Silent_Name_Server>(name_server_address());
  if (!dns || !dns->listening()) {
    GTEST_SKIP() << "needs root (a name server on port 53 and a mount namespace)" << (dns ? ": " + dns->error() : "");
  }
  const std::string resolv = dir_ + "/resolv.conf";
  std::ofstream(resolv) << dns->resolv_conf();
  const std::string why_not = use_resolv_conf(resolv);
  if (!why_not.empty()) GTEST_SKIP() << why_not;

  const unsigned short monitor_port = kxtest::closed_port();
  write("conf/seedhost.conf",
        "# every server by a name that only the silent name server is asked for\n"
        "report.domain=report.names.hang\n"
        "report.fallback.ip=127.0.0.1\n"
        "seedhost.stat.server.ip=stat.names.hang\n"
        "seedhost.stat.hub=stathub.names.hang\n"
        "seedhost.movie.union.server.ip=union.names.hang\n"
        "seedhost.hub.resource.host=resource.hub.names.hang\n"
        "seedhost.hub.tel.host=tel.hub.names.hang\n"
        "seedhost.hub.cnc.host=cnc.hub.names.hang\n"
        "seedhost.monitor.port=" + std::to_string(monitor_port) + "\n");
  write("conf/adminsvr.conf", "admin.monitor=check.names.hang\nadmin.monitor.port=20001\n");

  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = publish_service();
  ASSERT_TRUE(service);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_service(*service)) << last_error_message();
  Service_Status status =
      wait_long(*service, 20s, [](const Service_Status& s) { return s.current_state == SERVICE_RUNNING; });
  ASSERT_EQ(status.current_state, SERVICE_RUNNING);
  const auto running_after = std::chrono::steady_clock::now() - started;
  const pid_t pid = static_cast<pid_t>(status.process_id);

  // For a minute, a request every two seconds: each answered within ten seconds (the client's
  // own limit) while the lookups hang.
  int asked = 0, answered = 0;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    ++asked;
    auto client = monitortest::connect_when_listening(monitor_port);
    if (client->connected()) {
      client->send(monitortest::frame(141));
      auto answer = client->read_frame();
      if (answer && answer->type == 142) ++answered;
    }
    std::this_thread::sleep_for(2s);
  }
  EXPECT_EQ(answered, asked);
  // The test holds only when the service did ask the name server (and its lookups still hang).
  EXPECT_GT(dns->queries(), 0);

  const auto stop_asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
  EXPECT_TRUE(process_ended(pid, 20s));
  const auto stop_took = std::chrono::steady_clock::now() - stop_asked;
  status = wait_long(*service, 20s, [](const Service_Status& s) { return s.current_state == SERVICE_STOPPED; });
  EXPECT_EQ(status.win32_exit_code, 0u);
  RecordProperty("running_after_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(running_after).count()));
  RecordProperty("stop_took_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(stop_took).count()));
  std::printf("running after %.1f s; %d of %d monitor requests answered; %ld queries taken; stopped in %.1f s\n",
              std::chrono::duration<double>(running_after).count(), answered, asked, dns->queries(),
              std::chrono::duration<double>(stop_took).count());
}
