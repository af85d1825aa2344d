/*
 * Gives the proactor tests real TCP connections over loopback and a bounded way to drive the loop.
 * The socket helpers hand out descriptors wrapped in Fd, and the send and receive helpers loop
 * until the whole amount has moved or the socket fails. The loop helpers run the Proactor on the
 * calling thread, so completions reach handlers on the test's own thread.
 */
#include "loopback.h"

#include "tests/support/loopback_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace looptest {

// Closes the old descriptor first, so passing the one already held would leave a closed number
// behind.
void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Listener::Listener() { fd.reset(kxtest::listen_on_loopback(port, 128)); }

Fd Listener::accept() const { return Fd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

ACE_INET_Addr Listener::address() const { return ACE_INET_Addr(port, "127.0.0.1"); }

Fd connect_to(unsigned short port) {
  Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_in a = kxtest::loopback_address(port);
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return Fd();
  int one = 1;
  ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return s;
}

std::pair<Fd, Fd> connected_pair() {
  Listener l;
  // Connecting before accepting works on one thread because the kernel completes the connection
  // into the listener's backlog.
  Fd peer = connect_to(l.port);
  Fd ours = l.accept();
  return {std::move(peer), std::move(ours)};
}

void send_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; SIGPIPE would end the process.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    done += static_cast<std::size_t>(n);
  }
}

std::string recv_exact(int fd, std::size_t n) {
  std::string out(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::recv(fd, out.data() + done, n - done, 0);
    // End of stream and errors both stop here, so the caller gets a string shorter than n.
    if (r <= 0) break;
    done += static_cast<std::size_t>(r);
  }
  out.resize(done);
  return out;
}

bool raise_descriptor_limit(rlim_t want) {
  rlimit r{};
  ::getrlimit(RLIMIT_NOFILE, &r);
  if (r.rlim_cur >= want) return true;
  if (r.rlim_max < want) {
    rlimit higher{want, want};
    if (::setrlimit(RLIMIT_NOFILE, &higher) == 0) return true;  // allowed to root
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    return r.rlim_max >= want;
  }
  r.rlim_cur = want;
  return ::setrlimit(RLIMIT_NOFILE, &r) == 0;
}

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool run_until(proactor::Proactor& p, const std::function<bool()>& done, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested between slices of 10 ms, so one that already holds returns true
  // without running the loop.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    ACE_Time_Value slice(0, 10000);
    p.run_event_loop(slice);
  }
  return true;
}

void run_for(proactor::Proactor& p, int ms) {
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  ACE_Time_Value tv(ms / 1000, (ms % 1000) * 1000);
  p.run_event_loop(tv);
}

}  // namespace looptest
