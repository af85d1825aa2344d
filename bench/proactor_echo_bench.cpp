// Loopback echo benchmark of the event loop: the same clients drive, in one run, an echo server
// on the proactor layer and a minimal echo server on plain edge-triggered epoll, and the tool
// prints messages/s, MB/s and the server thread's processor time per message of both, and the
// ratio of the layer to the plain loop.
//
//   proactor_echo_bench [--seconds S] [--rounds R]
#include "platform/proactor/asynch_acceptor.h"
#include "platform/proactor/asynch_stream.h"
#include "platform/proactor/proactor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t buffer_size = 64 * 1024;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

unsigned short port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// ---- The echo server on the proactor layer.

class Echo_Handler;
std::set<Echo_Handler*>* live_handlers = nullptr;

class Echo_Handler : public proactor::Service_Handler {
 public:
  Echo_Handler() : block_(buffer_size) { live_handlers->insert(this); }
  ~Echo_Handler() override {
    live_handlers->erase(this);
    if (handle() != ACE_INVALID_HANDLE) ::close(handle());
  }
  void open(ACE_HANDLE h, ACE_Message_Block&) override {
    handle(h);
    if (reader_.open(*this, h) != 0 || writer_.open(*this, h) != 0) {
      delete this;
      return;
    }
    read();
  }
  void handle_read_stream(const proactor::Read_Stream_Result& r) override {
    if (!r.success() || r.bytes_transferred() == 0 || writer_.write(block_, block_.length()) != 0) delete this;
  }
  void handle_write_stream(const proactor::Write_Stream_Result& r) override {
    if (!r.success()) {
      delete this;
      return;
    }
    read();
  }

 private:
  void read() {
    block_.reset();
    if (reader_.read(block_, block_.space()) != 0) delete this;
  }
  proactor::Asynch_Read_Stream reader_;
  proactor::Asynch_Write_Stream writer_;
  ACE_Message_Block block_;
};

struct Layer_Server {
  void run(std::atomic<unsigned short>& port, double& cpu) {
    std::set<Echo_Handler*> handlers;
    live_handlers = &handlers;
    proactor::Asynch_Acceptor<Echo_Handler> acceptor;
    if (acceptor.open(ACE_INET_Addr(static_cast<u_short>(0), "127.0.0.1"), 0, false, 1024, 1, &loop) != 0) {
      std::perror("layer server: open");
      std::exit(1);
    }
    port = port_of(acceptor.get_handle());
    double start = thread_cpu_seconds();
    loop.run_event_loop();
    cpu = thread_cpu_seconds() - start;
    while (!handlers.empty()) delete *handlers.begin();
    live_handlers = nullptr;
  }
  void stop() { loop.end_event_loop(); }
  proactor::Proactor loop;
};

// ---- The reference: a minimal echo server on plain edge-triggered epoll.

struct Plain_Server {
  struct Conn {
    int fd;
    std::vector<char> buf = std::vector<char>(buffer_size);
    std::size_t pending_off = 0, pending_len = 0;  // echo bytes the socket did not take yet
  };

  // false when the connection is done for.
  static bool flush(Conn& c) {
    while (c.pending_len > 0) {
      ssize_t n = ::send(c.fd, c.buf.data() + c.pending_off, c.pending_len, MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN;
      c.pending_off += n;
      c.pending_len -= n;
    }
    return true;
  }
  static bool serve(Conn& c) {
    if (!flush(c)) return false;
    if (c.pending_len > 0) return true;
    for (;;) {
      ssize_t n = ::recv(c.fd, c.buf.data(), c.buf.size(), 0);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN;
      c.pending_off = 0;
      c.pending_len = n;
      if (!flush(c)) return false;
      if (c.pending_len > 0) return true;
    }
  }

  void run(std::atomic<unsigned short>& port, double& cpu) {
    int ep = ::epoll_create1(EPOLL_CLOEXEC);
    int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lfd, 1024) != 0) {
      std::perror("plain server: listen");
      std::exit(1);
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;  // the listener
    ::epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &ev);
    ev.data.ptr = &stop_fd;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, stop_fd, &ev);
    std::set<Conn*> conns;
    port = port_of(lfd);
    double start = thread_cpu_seconds();
    epoll_event events[256];
    for (bool running = true; running;) {
      int n = ::epoll_wait(ep, events, 256, -1);
      for (int i = 0; i < n; ++i) {
        void* p = events[i].data.ptr;
        if (p == &stop_fd) {
          running = false;
        } else if (!p) {
          for (int s; (s = ::accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
            auto* c = new Conn{s};
            conns.insert(c);
            epoll_event cev{};
            cev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
            cev.data.ptr = c;
            ::epoll_ctl(ep, EPOLL_CTL_ADD, s, &cev);
          }
        } else {
          auto* c = static_cast<Conn*>(p);
          if (!serve(*c)) {
            ::close(c->fd);
            conns.erase(c);
            delete c;
          }
        }
      }
    }
    cpu = thread_cpu_seconds() - start;
    for (Conn* c : conns) {
      ::close(c->fd);
      delete c;
    }
    ::close(lfd);
    ::close(ep);
  }
  void stop() {
    std::uint64_t one = 1;
    if (::write(stop_fd, &one, sizeof one) < 0) std::perror("plain server: stop");
  }
  int stop_fd = ::eventfd(0, EFD_CLOEXEC);
};

// ---- The clients: each connection sends a message, waits for all of it back, and again.

struct Client_Totals {
  std::atomic<std::uint64_t> messages{0};
};

void drive(unsigned short port, int connections, std::size_t size, std::atomic<bool>& stop, Client_Totals& totals) {
  struct Conn {
    int fd;
    std::size_t sent = 0, received = 0;
  };
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<Conn> conns(connections);
  std::vector<char> out(size, 'm'), in(buffer_size);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto want_output = [&](Conn& c, bool on) {
    epoll_event ev{};
    ev.events = on ? (EPOLLIN | EPOLLOUT) : EPOLLIN;
    ev.data.ptr = &c;
    ::epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
  };
  auto push = [&](Conn& c) {
    while (c.sent < size) {
      ssize_t n = ::send(c.fd, out.data() + c.sent, size - c.sent, MSG_NOSIGNAL);
      if (n < 0) break;
      c.sent += n;
    }
    want_output(c, c.sent < size);
  };
  for (Conn& c : conns) {
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::perror("client: connect");
      std::exit(1);
    }
    int one = 1;
    ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::fcntl(c.fd, F_SETFL, O_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = &c;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
  }
  for (Conn& c : conns) push(c);
  epoll_event events[256];
  std::uint64_t local = 0;
  while (!stop.load(std::memory_order_relaxed)) {
    int n = ::epoll_wait(ep, events, 256, 10);
    for (int i = 0; i < n; ++i) {
      Conn& c = *static_cast<Conn*>(events[i].data.ptr);
      if (events[i].events & EPOLLOUT) push(c);
      if (events[i].events & EPOLLIN) {
        for (;;) {
          ssize_t r = ::recv(c.fd, in.data(), in.size(), 0);
          if (r <= 0) break;
          c.received += r;
        }
        if (c.received >= size) {
          ++local;
          c.received -= size;
          c.sent = 0;
          push(c);
        }
      }
    }
    if (local >= 64) {
      totals.messages += local;
      local = 0;
    }
  }
  totals.messages += local;
  for (Conn& c : conns) ::close(c.fd);
  ::close(ep);
}

struct Result {
  double messages_per_s;
  double mb_per_s;
  double server_us_per_message;
};

template <class Server>
Result measure(int connections, std::size_t size, double seconds) {
  Server server;
  std::atomic<unsigned short> port{0};
  double cpu = 0;
  std::thread server_thread([&] { server.run(port, cpu); });
  while (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  constexpr int client_threads = 2;
  std::atomic<bool> stop{false};
  Client_Totals totals;
  std::vector<std::thread> clients;
  for (int t = 0; t < client_threads; ++t) {
    clients.emplace_back([&] { drive(port, connections / client_threads, size, stop, totals); });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // connect and warm up
  std::uint64_t first = totals.messages;
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::uint64_t last = totals.messages;
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  stop = true;
  for (auto& c : clients) c.join();
  server.stop();
  server_thread.join();
  std::uint64_t count = last - first;
  double total_messages = static_cast<double>(totals.messages);
  return {count / elapsed, count * static_cast<double>(size) / elapsed / 1e6,
          total_messages > 0 ? cpu / total_messages * 1e6 : 0};
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  struct Load {
    const char* name;
    int connections;
    std::size_t size;
  };
  const Load loads[] = {{"small messages (64 B)", 200, 64}, {"large messages (64 KiB)", 50, 64 * 1024}};
  std::printf("loopback echo, %d client threads, %.1f s per run, best of %d rounds\n", 2, seconds, rounds);
  std::printf("%-26s %-10s %6s %14s %10s %12s\n", "load", "server", "conns", "messages/s", "MB/s", "cpu us/msg");
  bool all_meet = true;
  for (const Load& l : loads) {
    Result best_layer{}, best_plain{};
    for (int r = 0; r < rounds; ++r) {
      Result layer = measure<Layer_Server>(l.connections, l.size, seconds);
      Result plain = measure<Plain_Server>(l.connections, l.size, seconds);
      if (layer.messages_per_s > best_layer.messages_per_s) best_layer = layer;
      if (plain.messages_per_s > best_plain.messages_per_s) best_plain = plain;
    }
    for (auto [name, res] : {std::pair{"proactor", best_layer}, std::pair{"plain", best_plain}}) {
      std::printf("%-26s %-10s %6d %14.0f %10.1f %12.2f\n", l.name, name, l.connections, res.messages_per_s,
                  res.mb_per_s, res.server_us_per_message);
    }
    double ratio = best_plain.messages_per_s > 0 ? best_layer.messages_per_s / best_plain.messages_per_s : 0;
    std::printf("%-26s ratio proactor/plain: %.3f (aim: 0.9 or more)\n", l.name, ratio);
    if (best_layer.server_us_per_message > 0) {
      std::printf("%-26s server cpu per message plain/proactor: %.3f\n\n", l.name,
                  best_plain.server_us_per_message / best_layer.server_us_per_message);
    }
    all_meet = all_meet && ratio >= 0.9;
  }
  std::printf("%s\n", all_meet ? "aim met" : "aim NOT met");
  return 0;
}
