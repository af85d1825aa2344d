#include "service_probe.h"

#include "memory_tree.h"
#include "common/little_endian.h"
#include "tests/support/loopback_sockets.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Monitor requests and answers: u32 length of what follows | u16 type | payload.
constexpr std::uint16_t kScanDir = 123, kScanDirAnswer = 124;
constexpr std::uint16_t kScanRate = 125, kScanRateAnswer = 126;

void put_u32(std::string& out, std::uint32_t v) { little_endian::append(out, v, 4); }

bool send_all(int fd, const std::string& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool read_exact(int fd, char* out, std::size_t n) {
  for (std::size_t got = 0; got < n;) {
    const ssize_t r = ::recv(fd, out + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Reads the fields of an answer in order; throws when it is cut short.
class Fields {
 public:
  explicit Fields(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  void skip_string() { at_ += need(u32()); }

 private:
  std::size_t need(std::size_t n) const {
    if (at_ + n > bytes_.size()) throw std::runtime_error("the service's answer is cut short");
    return n;
  }
  std::uint64_t take(std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = need(n); i-- > 0;) v = v << 8 | static_cast<std::uint8_t>(bytes_[at_ + i]);
    at_ += n;
    return v;
  }
  std::string bytes_;
  std::size_t at_ = 0;
};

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

std::string Service_Probe::ask(std::uint16_t kind, const std::string& payload, std::uint16_t answer_kind) const {
  // The monitor listener opens just after the service reports running.
  const sockaddr_in to = kxtest::loopback_address(tree_.monitor_port());
  int fd = -1;
  for (const auto deadline = Clock::now() + std::chrono::seconds(30);; std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 || Clock::now() > deadline) break;
    ::close(fd);
  }
  timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string request;
  put_u32(request, static_cast<std::uint32_t>(payload.size() + 2));
  little_endian::append(request, kind, 2);
  request += payload;
  std::string answer;
  char head[4];
  bool ok = send_all(fd, request) &&
            read_exact(fd, head, 4);
  if (ok) {
    answer.resize(little_endian::load_u32(reinterpret_cast<const std::uint8_t*>(head)));
    ok = answer.size() >= 2 && answer.size() < (64u << 20) && read_exact(fd, answer.data(), answer.size());
  }
  ::close(fd);
  if (!ok) throw std::runtime_error("no answer to monitor request " + std::to_string(kind));
  Fields fields(answer);
  if (fields.u16() != answer_kind) throw std::runtime_error("unexpected answer to monitor request " + std::to_string(kind));
  return answer.substr(2);
}

Service_Probe::Scan_Counts Service_Probe::scan() {
  std::string request;
  put_u32(request, 1);  // at once
  const std::string dirs = tree_.media_dir();
  put_u32(request, static_cast<std::uint32_t>(dirs.size()));
  request += dirs;
  Fields result(ask(kScanDir, request, kScanDirAnswer));
  if (result.u16() != 0) throw std::runtime_error("the service refused the scan");
  // The scan state reads idle until the updater takes the request: the counts must also hold
  // still across several reads.
  Scan_Counts last;
  int still = 0;
  const auto deadline = Clock::now() + std::chrono::minutes(30);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Fields rate(ask(kScanRate, {}, kScanRateAnswer));
    const std::uint16_t state = rate.u16();
    rate.u32();
    rate.u32();
    rate.skip_string();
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
