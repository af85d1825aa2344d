#include "service_probe.h"

#include "memory_tree.h"
#include "tests/support/wire_bytes.h"
#include "tests/tessera/monitor/monitor_wire_client.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using kxtest::Bytes;

constexpr std::uint16_t kScanDir = 123, kScanRate = 125;

}  // namespace

Service_Probe::Service_Probe(const Memory_Tree& tree) : tree_(tree) {
  // Service processes start detached; adopting them lets the probe reap them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  registry_ = tree.root() + "/registry";
  ::setenv("SVCCTL_ROOT", registry_.c_str(), 1);
  scm_ = svc::open_sc_manager(registry_);
  if (!scm_) throw std::runtime_error("cannot open the registry: " + svc::last_error_message());
  std::string program = tree.root() + "/bin/tessera";
  if (const char* wrap = std::getenv("MEMORY_BENCH_WRAP"); wrap != nullptr && *wrap != '\0') {
    // A profiler that runs the program, e.g. "heaptrack -o /tmp/tessera": the service is then
    // a script that starts the program under it.
    const std::string script = tree.root() + "/bin/tessera-wrapped";
    std::ofstream(script) << "#!/bin/sh\nexec " << wrap << " " << program << "\n";
    fs::permissions(script, fs::perms::owner_all);
    program = script;
  }
  service_ = svc::create_service(*scm_, {"QUMAPublishService", "QUMA Publish Service", "memory benchmark", program, 3});
  if (!service_ || !svc::start_service(*service_)) throw std::runtime_error("cannot start: " + svc::last_error_message());
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  svc::Service_Status status;
  while (Clock::now() < deadline) {
    if (svc::query_service_status(*service_, status) && status.current_state == svc::SERVICE_RUNNING) {
      pid_ = static_cast<pid_t>(status.process_id);
      return;
    }
    // Stopped again after its start: it gave up (its log says why).
    if (status.current_state == svc::SERVICE_STOPPED && Clock::now() > deadline - std::chrono::minutes(9)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the service did not reach the running state (state " + std::to_string(status.current_state) + ")");
}

Service_Probe::~Service_Probe() {
  svc::Service_Status status;
  if (service_ && pid_ > 0) {
    svc::control_service(*service_, svc::SERVICE_CONTROL_STOP, status);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      // The service leads a session of its own: a profiler's program goes with it.
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // What is left to reap: the start's intermediate processes, a profiler's program.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (::waitpid(-1, nullptr, WNOHANG) >= 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

kxtest::Bytes Service_Probe::ask(std::uint16_t kind, const Bytes& payload) const {
  // The monitor listener opens just after the service reports running.
  const auto client = monitortest::connect_when_listening(tree_.monitor_port());
  if (!client->connected()) throw std::runtime_error("the monitor port takes no connection");
  client->send(monitortest::frame(kind, payload));
  const std::optional<monitortest::Frame> answer = client->read_frame();
  if (!answer) throw std::runtime_error("no answer to monitor request " + std::to_string(kind));
  if (answer->type != kind + 1) throw std::runtime_error("unexpected answer to monitor request " + std::to_string(kind));
  return answer->payload;
}

Service_Probe::Scan_Counts Service_Probe::scan() {
  const Bytes request = kxtest::concat({kxtest::le(1, 4), kxtest::counted(tree_.media_dir())});  // at once
  const Bytes result = ask(kScanDir, request);
  if (monitortest::Wire_Reader(result).i16() != 0) throw std::runtime_error("the service refused the scan");
  // The state reads busy from the request until the updater's cycle ends, but the service
  // thread takes in what the updater posted after that: the counts must also hold still across
  // several reads.
  Scan_Counts last;
  int still = 0;
  const auto deadline = Clock::now() + std::chrono::minutes(30);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Bytes answer = ask(kScanRate, {});
    monitortest::Wire_Reader rate(answer);
    const std::uint16_t state = static_cast<std::uint16_t>(rate.i16());
    rate.u32();
    rate.u32();
    rate.str();
    rate.u32();
    rate.u32();
    Scan_Counts now{rate.u32(), rate.u32()};
    const bool same = now.in_catalogue == last.in_catalogue && now.published == last.published;
    still = state == 0 && same ? still + 1 : 0;
    last = now;
    if (still >= 6) return last;
  }
  throw std::runtime_error("the scan did not end");
}

std::uint64_t Service_Probe::processor_ticks() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) throw std::runtime_error("the service process is gone");
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state … cmajflt
  std::uint64_t user = 0, system = 0;
  fields >> user >> system;
  return user + system;
}

void Service_Probe::wait_until_idle(std::chrono::seconds quiet) {
  const std::string url_file = tree_.root() + "/dat/auto_url.txt";
  const std::time_t since = std::time(nullptr);
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  std::uint64_t ticks = processor_ticks();
  auto still_since = Clock::now();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const std::uint64_t now = processor_ticks();
    // A tick or two a second is the timers' own work.
    if (now > ticks + 2) still_since = Clock::now();
    ticks = now;
    struct stat st{};
    const bool url_written = ::stat(url_file.c_str(), &st) == 0 && st.st_mtime > since;
    if (url_written && Clock::now() - still_since >= quiet) return;
  }
  throw std::runtime_error("the service did not become idle");
}

std::uint64_t Service_Probe::status_bytes(const char* field) const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size(), key) == 0) return std::stoull(line.substr(key.size())) * 1024;  // "… kB"
  }
  throw std::runtime_error(std::string("no ") + field + " for the service process");
}
