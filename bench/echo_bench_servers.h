// The two echo servers of the event-loop benchmark: one on the project's proactor layer and the
// reference, a minimal echo loop on plain edge-triggered epoll. Each runs on a thread of its own;
// the benchmark reads that thread's processor clock from outside, at the same instants as it
// counts messages (asking the server through its own loop answered late, after whatever the loop
// had queued, and so measured a different interval than the messages).
#pragma once

#include "platform/proactor/asynch_acceptor.h"
#include "platform/proactor/asynch_stream.h"
#include "platform/proactor/proactor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

namespace echobench {

constexpr std::size_t buffer_size = 64 * 1024;

inline unsigned short port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// ---- The echo server on the proactor layer: a read of whatever is there, its echo, again.

class Echo_Handler;

class Layer_Server {
 public:
  static constexpr const char* thread_name = "layer-server";
  // Runs the loop on the calling thread until stop; port is set once it listens.
  void run(std::atomic<unsigned short>& port);
  void stop() { loop_.end_event_loop(); }

 private:
  friend class Echo_Handler;
  proactor::Proactor loop_;
  std::set<Echo_Handler*> handlers_;
};

class Echo_Handler : public proactor::Service_Handler {
 public:
  explicit Echo_Handler(Layer_Server& server) : server_(server), block_(buffer_size) { server_.handlers_.insert(this); }
  ~Echo_Handler() override {
    server_.handlers_.erase(this);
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
  Layer_Server& server_;
  proactor::Asynch_Read_Stream reader_;
  proactor::Asynch_Write_Stream writer_;
  ACE_Message_Block block_;
};

class Echo_Acceptor : public proactor::Acceptor_Base {
 public:
  explicit Echo_Acceptor(Layer_Server& server) : server_(server) {}

 protected:
  proactor::Service_Handler* make_service_handler() override { return new Echo_Handler(server_); }

 private:
  Layer_Server& server_;
};

inline void Layer_Server::run(std::atomic<unsigned short>& port) {
  {
    Echo_Acceptor acceptor(*this);
    if (acceptor.open(ACE_INET_Addr(static_cast<u_short>(0), "127.0.0.1"), 0, false, 4096, 1, &loop_) != 0) {
      std::perror("layer server: open");
      std::exit(1);
    }
    port = port_of(acceptor.get_handle());
    loop_.run_event_loop();
  }
  while (!handlers_.empty()) delete *handlers_.begin();
}

// ---- The reference: a minimal echo server on plain edge-triggered epoll.

class Plain_Server {
 public:
  static constexpr const char* thread_name = "plain-server";
  ~Plain_Server() { ::close(stop_fd_); }
  void run(std::atomic<unsigned short>& port);
  void stop() { poke(stop_fd_); }

 private:
  struct Conn {
    int fd;
    std::vector<char> buf = std::vector<char>(buffer_size);
    std::size_t pending_off = 0, pending_len = 0;  // echo bytes the socket did not take yet
  };

  static void poke(int fd) {
    std::uint64_t one = 1;
    if (::write(fd, &one, sizeof one) < 0) std::perror("plain server: eventfd");
  }
  // false when the connection is done for.
  static bool flush(Conn& c) {
    while (c.pending_len > 0) {
      ssize_t n = ::send(c.fd, c.buf.data() + c.pending_off, c.pending_len, MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN;
      c.pending_off += static_cast<std::size_t>(n);
      c.pending_len -= static_cast<std::size_t>(n);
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
      c.pending_len = static_cast<std::size_t>(n);
      if (!flush(c)) return false;
      if (c.pending_len > 0) return true;
    }
  }

  int stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
};

inline void Plain_Server::run(std::atomic<unsigned short>& port) {
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lfd, 4096) != 0) {
    std::perror("plain server: listen");
    std::exit(1);
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = nullptr;  // the listener
  ::epoll_ctl(ep, EPOLL_CTL_ADD, lfd, &ev);
  ev.data.ptr = &stop_fd_;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, stop_fd_, &ev);
  std::set<Conn*> conns;
  port = port_of(lfd);
  epoll_event events[256];
  for (bool running = true; running;) {
    int n = ::epoll_wait(ep, events, 256, -1);
    for (int i = 0; i < n; ++i) {
      void* p = events[i].data.ptr;
      if (p == &stop_fd_) {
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
  for (Conn* c : conns) {
    ::close(c->fd);
    delete c;
  }
  ::close(lfd);
  ::close(ep);
}

}  // namespace echobench
