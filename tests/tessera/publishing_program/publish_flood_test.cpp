// A remote flood of idle connections on the advert port, reopened as fast as the service closes
// them, from several source addresses: the service holds no more of them than its caps allow,
// and meanwhile the console is answered and a scan publishes a new file.
#include "publish_run_fixture.h"

#include "tests/support/wait_for.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

using namespace publish_run;

namespace {

// Keeps `per_source` connections open from each of the sources 127.0.0.2, 127.0.0.3, ... to
// 127.0.0.1:port, opening a new one for each that the server closes, until stopped.
class Idle_Flood {
 public:
  Idle_Flood(unsigned short port, int sources, int per_source)
      : port_(port), slots_(static_cast<std::size_t>(sources), std::vector<int>(static_cast<std::size_t>(per_source), -1)) {
    thread_ = std::thread([this] {
      while (!stop_) sweep(true);
    });
  }
  ~Idle_Flood() {
    stop();
    for (auto& source : slots_) {
      for (int fd : source) {
        if (fd >= 0) ::close(fd);
      }
    }
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t opened() const { return opened_; }
  // After stop: the connections the server still holds, per source.
  std::vector<std::size_t> held() {
    sweep(false);
    std::vector<std::size_t> out;
    for (const auto& source : slots_) out.push_back(static_cast<std::size_t>(std::count_if(source.begin(), source.end(), [](int fd) { return fd >= 0; })));
    return out;
  }

 private:
  void sweep(bool reopen) {
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      for (int& fd : slots_[s]) {
        if (fd >= 0) {
          char byte = 0;
          const ssize_t got = ::recv(fd, &byte, 1, MSG_DONTWAIT);
          if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;  // still held
          ::close(fd);
          fd = -1;
        }
        if (reopen) fd = connect_from(static_cast<int>(s) + 2);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int connect_from(int last_octet) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000000u | static_cast<std::uint32_t>(last_octet));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return -1;
    }
    ++opened_;
    return fd;
  }

  unsigned short port_;
  std::vector<std::vector<int>> slots_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> opened_{0};
  std::thread thread_;
};

}  // namespace

TEST_F(Publish_Run, FloodOfIdleAdvertConnectionsLeavesTheConsoleAndScansWorking) {
  constexpr std::size_t total_cap = 40;
  constexpr std::size_t source_cap = 8;
  const unsigned short query_port = kxtest::closed_port();
  write("dat/monitor.dat", "seedhost.cdn.bind.ip=127.0.0.1\nseedhost.cdn.bind.port=" + std::to_string(query_port - 1) + "\n");
  write_settings("seedhost.query.max.connections=" + std::to_string(total_cap) +
                 "\nseedhost.query.max.connections.per.source=" + std::to_string(source_cap) + "\n");
  std::vector<std::string> files = {add_media("a.rm", 300000, 1)};
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = start();
  ASSERT_TRUE(service);
  ask_for_scan();
  ASSERT_TRUE(wait_described(files));

  // Eight sources of twenty connections each: more than either cap lets in.
  Idle_Flood flood(query_port, 8, 20);
  ASSERT_TRUE(kxtest::wait_for([&] { return flood.opened() >= 1000; }, std::chrono::seconds(30)))
      << "the flood did not get going: " << flood.opened() << " connections";
  files.push_back(add_media("b.rm", 300000, 2));
  std::sort(files.begin(), files.end());
  ask_for_scan();
  EXPECT_TRUE(wait_described(files)) << read(tree_ + "/dat/seedfiles.dat");
  flood.stop();

  std::vector<std::size_t> held;
  EXPECT_TRUE(kxtest::wait_for([&] {
    held = flood.held();
    std::size_t total = 0;
    for (std::size_t n : held) total += n;
    return total <= total_cap && std::all_of(held.begin(), held.end(), [](std::size_t n) { return n <= source_cap; });
  }, std::chrono::seconds(10))) << ::testing::PrintToString(held);
  stop(*service);
}
