/*
 * Runs every connection as a small state machine on one thread. run opens the sockets, waits in
 * epoll and passes each event to on_event, which completes the connect, flushes pending output or
 * receives. Received bytes go to consume, where the adapter judges greeting answers and data
 * heads, then to consume_body, which counts and samples the data and asks next_request for more. A
 * connection that was opened leaves through finish, which lowers open_, and the loop runs while
 * open_ is above zero.
 */
#include "load_driver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Held by unique_ptr so that its address stays fixed while connections_ grows: epoll hands that
// address back with each event.
struct Load_Driver::Connection {
  enum Phase { connecting, greeting, head, body, done } phase = connecting;
  int fd = -1;
  std::size_t file = 0;
  int greeting_index = 0;
  bool answered = false;  // any answer came (burst: admitted)
  std::string in;         // bytes of a head not yet complete
  std::string out;        // bytes not yet written
  // Length of the written prefix of out; the prefix is erased only when send adds more.
  std::size_t out_sent = 0;
  // Mirrors whether EPOLLOUT is registered, so watch can skip needless epoll_ctl calls.
  bool watching_write = false;
  std::uint64_t position = 0;
  std::uint64_t length = 0;
  std::uint64_t received = 0;  // data bytes of the current answer
  std::uint64_t sweep_next = 0;
  Clock::time_point asked;
};

Load_Driver::Load_Driver(const Load_Options& options, const Target_Files& files, const Protocol_Adapter& adapter)
    : options_(options), files_(files), adapter_(adapter), offsets_(options.seed), scratch_(256 * 1024) {}

Load_Driver::~Load_Driver() {
  for (auto& c : connections_)
    if (c->fd >= 0) ::close(c->fd);
  if (epoll_ >= 0) ::close(epoll_);
}

Load_Result Load_Driver::run() {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) {
    result_.errors = 1;
    result_.first_problem = std::string("epoll_create1: ") + std::strerror(errno);
    return result_;
  }
  const auto& files = files_.files();
  // A sweep takes one connection per file and ignores options_.connections.
  const int n = options_.mode == Load_Options::sweep ? static_cast<int>(files.size()) : options_.connections;
  start_ = last_answer_ = Clock::now();
  deadline_ = options_.seconds > 0
                  ? start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.seconds))
                  : Clock::time_point::max();
  for (int i = 0; i < n; ++i) {
    auto c = std::make_unique<Connection>();
    // Connections go round the files in turn: with 3 files, connection 4 reads file 1.
    c->file = static_cast<std::size_t>(i) % files.size();
    connections_.push_back(std::move(c));
    // Counted only on success; a failure inside open reaches finish with fd -1, which leaves open_
    // alone.
    if (open(*connections_.back())) ++open_;
  }
  std::vector<epoll_event> events(1024);
  auto last_progress = Clock::now();
  std::uint64_t seen_bytes = 0;
  while (open_ > 0) {
    // The 500 ms timeout lets the stall check below run even when no socket has an event.
    const int ready = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 500);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < ready; ++i) on_event(*static_cast<Connection*>(events[i].data.ptr), events[i].events);
    const auto now = Clock::now();
    if (result_.bytes != seen_bytes || ready > 0) {
      seen_bytes = result_.bytes;
      last_progress = now;
    } else if (now - last_progress > std::chrono::duration<double>(options_.stall_seconds)) {
      // Failing the rest brings open_ to zero and so ends the loop. The wait does not inflate
      // elapsed, which stops at the last complete answer.
      for (auto& c : connections_)
        if (c->phase != Connection::done) fail(*c, "no answer for " + std::to_string(options_.stall_seconds) + " s");
    }
  }
  result_.elapsed = std::chrono::duration<double>(last_answer_ - start_).count();
  // Reads the files, so it comes after the transfers and after elapsed is fixed.
  check_samples();
  return result_;
}

bool Load_Driver::open(Connection& c) {
  c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c.fd < 0) {
    fail(c, std::string("socket: ") + std::strerror(errno));
    return false;
  }
  const int one = 1;
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options_.port);
  ::inet_pton(AF_INET, options_.host.c_str(), &address.sin_addr);
  // EINPROGRESS is the normal case for a non-blocking socket; on_event learns the outcome later
  // from SO_ERROR.
  if (::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    // Saved at once because close may overwrite errno.
    const int error = errno;
    ::close(c.fd);
    // With fd -1 and phase done, finish returns early when fail calls it, so a connection never
    // counted in open_ is not subtracted.
    c.fd = -1;
    c.phase = Connection::done;
    if (options_.mode == Load_Options::burst && error == ECONNREFUSED) {
      ++result_.refused;
    } else {
      fail(c, std::string("connect: ") + std::strerror(error));
    }
    return false;
  }
  epoll_event e{};
  // The socket turns writable when the connect completes, so EPOLLOUT is watched from the start.
  e.events = EPOLLIN | EPOLLOUT;
  e.data.ptr = &c;
  c.watching_write = true;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &e);
  return true;
}

void Load_Driver::on_event(Connection& c, std::uint32_t events) {
  if (c.phase == Connection::done) return;
  if (c.phase == Connection::connecting) {
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
      if (options_.mode == Load_Options::burst) {
        ++result_.refused;
        finish(c);
      } else {
        fail(c, std::string("connect: ") + std::strerror(error));
      }
      return;
    }
    if (!(events & EPOLLOUT)) {
      if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) receive(c);  // closed at once
      return;
    }
    on_connected(c);
    return;
  }
  // flush may finish the connection, hence the second look at the phase before receiving.
  if (events & EPOLLOUT) flush(c);
  if (c.phase != Connection::done && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) receive(c);
}

void Load_Driver::on_connected(Connection& c) {
  const Target_File& file = files_.files()[c.file];
  // With no greeting answers to wait for, the greeting is not sent and the first request goes out
  // directly.
  c.phase = adapter_.greeting_answers() > 0 ? Connection::greeting : Connection::head;
  std::string first = adapter_.greeting(file);
  if (c.phase == Connection::greeting) {
    send(c, std::move(first));
    return;
  }
  if (!next_request(c)) finish(c);
}

bool Load_Driver::next_request(Connection& c) {
  const Target_File& file = files_.files()[c.file];
  // Clamped to the file so that the modulus below is at least 1.
  const std::uint64_t size = std::min(options_.request_size, file.size);
  if (options_.mode == Load_Options::sweep) {
    if (c.sweep_next >= file.size) return false;
    c.position = c.sweep_next;
    // The last piece may be short: 40000 bytes asked by 16384 give 16384, 16384 and 7232.
    c.length = std::min(options_.request_size, file.size - c.position);
    c.sweep_next += c.length;
  } else {
    if (options_.mode == Load_Options::burst && c.answered) return false;
    // issued_ is shared, so the limit holds for all connections together. Neither it nor the
    // deadline cuts off a request already in flight.
    if (options_.requests > 0 && issued_ >= options_.requests) return false;
    if (Clock::now() >= deadline_) return false;
    // A file of 100000 bytes and a size of 16384 give offsets 0 to 83616, so the last possible
    // range ends exactly at the end of the file.
    c.position = offsets_() % (file.size - size + 1);
    c.length = size;
  }
  ++issued_;
  c.received = 0;
  // Set before send, which may fail and mark the connection done; setting it afterwards would undo
  // that. The result is still true then, as finish has already run.
  c.phase = Connection::head;
  c.asked = Clock::now();
  send(c, adapter_.request(file, c.position, c.length));
  return true;
}

void Load_Driver::send(Connection& c, std::string bytes) {
  c.out.erase(0, c.out_sent);
  c.out_sent = 0;
  c.out += bytes;
  flush(c);
}

void Load_Driver::flush(Connection& c) {
  while (c.out_sent < c.out.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // kill the process.
    const ssize_t n = ::send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno == EINTR) continue;
      if (options_.mode == Load_Options::burst && !c.answered) {
        ++result_.refused;
        finish(c);
      } else {
        fail(c, std::string("send: ") + std::strerror(errno));
      }
      return;
    }
    c.out_sent += static_cast<std::size_t>(n);
  }
  // EPOLLOUT is watched only while bytes remain; an idle socket is nearly always writable and
  // would wake the level-triggered loop without end.
  watch(c, c.out_sent < c.out.size());
}

void Load_Driver::watch(Connection& c, bool want_write) {
  if (want_write == c.watching_write || c.fd < 0) return;
  epoll_event e{};
  e.events = EPOLLIN | (want_write ? EPOLLOUT : 0u);
  e.data.ptr = &c;
  ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &e);
  c.watching_write = want_write;
}

void Load_Driver::receive(Connection& c) {
  // One read per event is enough: epoll reports the socket again while data is left, and other
  // connections get their turn. scratch_ can be shared because consume is done with the bytes on
  // return.
  const ssize_t n = ::recv(c.fd, scratch_.data(), scratch_.size(), 0);
  if (n > 0) {
    consume(c, scratch_.data(), static_cast<std::size_t>(n));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // Closed by the server.
  if (options_.mode == Load_Options::burst && !c.answered) {
    ++result_.refused;
    finish(c);
  } else {
    fail(c, n == 0 ? "closed by the server" : std::string("recv: ") + std::strerror(errno));
  }
}

void Load_Driver::consume(Connection& c, const char* data, std::size_t n) {
  if (c.phase == Connection::body) {
    consume_body(c, data, n);
    return;
  }
  // A head may arrive in several pieces, so they are gathered until the adapter can judge it. Body
  // bytes skip this copy.
  c.in.append(data, n);
  // Loops because one read can hold several greeting answers, or the last of them and more.
  while (c.phase == Connection::greeting || c.phase == Connection::head) {
    const Target_File& file = files_.files()[c.file];
    const Response_Head head = c.phase == Connection::greeting
                                   ? adapter_.check_greeting_answer(c.in, c.greeting_index, file)
                                   : adapter_.check_data_head(c.in, file, c.position, c.length);
    if (head.status == Response_Head::incomplete) return;
    if (head.status == Response_Head::bad) {
      fail(c, head.problem);
      return;
    }
    c.in.erase(0, head.head_bytes);
    if (c.phase == Connection::greeting) {
      if (++c.greeting_index == adapter_.greeting_answers()) {
        c.phase = Connection::head;
        if (!next_request(c)) {
          finish(c);
          return;
        }
      }
      continue;
    }
    c.phase = Connection::body;
    std::string rest;
    // Moved out so that c.in is empty when the next head starts to gather.
    rest.swap(c.in);
    if (!rest.empty()) consume_body(c, rest.data(), rest.size());
    return;
  }
}

void Load_Driver::consume_body(Connection& c, const char* data, std::size_t n) {
  const Target_File& file = files_.files()[c.file];
  const std::uint64_t left = c.length - c.received;
  // With one request in flight nothing may follow its data: with 384 bytes left, a piece of 500
  // fails.
  if (n > left) {
    fail(c, "bytes beyond the announced data");
    return;
  }
  const std::uint64_t at = c.position + c.received;
  if (!sample(c, at, data, n)) {
    fail(c, "bytes differ from the file near " + std::to_string(at) + " of " + file.path);
    return;
  }
  c.received += n;
  result_.bytes += n;
  // The answer counts, for latency, requests and admitted alike, only once its last byte is in.
  if (c.received < c.length) return;
  const auto now = Clock::now();
  result_.latencies_us.push_back(std::chrono::duration<double, std::micro>(now - c.asked).count());
  ++result_.requests;
  last_answer_ = now;
  if (!c.answered) {
    c.answered = true;
    if (options_.mode == Load_Options::burst) ++result_.admitted;
  }
  if (!next_request(c)) finish(c);
}

// A sweep only records the piece and returns true, leaving the verdict to check_samples. The other
// modes compare up to 64 leading bytes and the last one at once. n must not be zero.
bool Load_Driver::sample(const Connection& c, std::uint64_t at, const char* data, std::size_t n) {
  // The start and the last byte of every piece the socket gave.
  if (options_.mode == Load_Options::sweep) {
    Sample s{c.file, at, n, {}, data[n - 1]};
    std::memcpy(s.head, data, std::min(n, sizeof s.head));
    samples_.push_back(s);
    return true;
  }
  const std::uint8_t* file = files_.files()[c.file].bytes;
  return std::memcmp(data, file + at, std::min<std::size_t>(n, 64)) == 0 &&
         data[n - 1] == static_cast<char>(file[at + n - 1]);
}

void Load_Driver::check_samples() {
  for (const Sample& s : samples_) {
    const Target_File& file = files_.files()[s.file];
    if (std::memcmp(s.head, file.bytes + s.at, std::min(s.n, sizeof s.head)) != 0 ||
        s.last != static_cast<char>(file.bytes[s.at + s.n - 1])) {
      ++result_.errors;
      if (result_.first_problem.empty())
        result_.first_problem = "bytes differ from the file near " + std::to_string(s.at) + " of " + file.path;
    }
  }
  samples_.clear();
}

void Load_Driver::fail(Connection& c, const std::string& problem) {
  ++result_.errors;
  if (result_.first_problem.empty()) result_.first_problem = problem;
  finish(c);
}

// May be called twice: the second call finds phase done and fd -1 and changes nothing, so open_
// drops once per opened socket.
void Load_Driver::finish(Connection& c) {
  if (c.phase == Connection::done && c.fd < 0) return;
  const bool was_open = c.fd >= 0;
  c.phase = Connection::done;
  if (c.fd >= 0) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    c.fd = -1;
  }
  if (was_open) --open_;
}
