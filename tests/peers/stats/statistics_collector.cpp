/*
 * Collects statistics messages from any number of connections on one background thread. serve
 * polls the sockets and appends what arrives to each connection's pending bytes; take_messages
 * cuts whole messages off the front, and parse_stat_message decodes them. The results go into
 * messages_ under mutex_, where the test's thread copies them or waits for a count.
 */
#include "tests/peers/stats/statistics_collector.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/wait_for.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace test_peers {

namespace {

constexpr std::uint32_t magic_word = 0x4C27D9E5;
constexpr std::size_t header_size = 16;
// 16 MiB, or 16777216 bytes: the limit on what a connection may announce and so make the collector
// buffer.
constexpr std::uint32_t largest_body = 1 << 24;

std::uint64_t le(const std::string& bytes, std::size_t at, int width) {
  if (at + static_cast<std::size_t>(width) > bytes.size()) throw std::out_of_range("past the body");
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// Reads values off the front of a body.
struct Reader {
  // Only a reference, so the body has to outlive the Reader.
  const std::string& bytes;
  std::size_t at = 0;
  std::uint64_t take(int width) {
    std::uint64_t v = le(bytes, at, width);
    at += static_cast<std::size_t>(width);
    return v;
  }
  std::string text() {
    std::size_t n = take(4);
    // Written as a subtraction because at never exceeds the size here, while at + n could overflow
    // for a huge n.
    if (n > bytes.size() - at) throw std::out_of_range("string past the body");
    std::string s = bytes.substr(at, n);
    at += n;
    return s;
  }
};

}  // namespace

// The first parameter of that name wins. The pointer leads into this message and is good only
// while the message lives, so keep the copy from messages() while using it.
const std::string* Stat_Message::string_param(const std::string& name) const {
  for (const auto& [n, v] : strings) {
    if (n == name) return &v;
  }
  return nullptr;
}

std::optional<std::uint64_t> Stat_Message::long_param(const std::string& name) const {
  for (const auto& [n, v] : longs) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> Stat_Message::int_param(const std::string& name) const {
  for (const auto& [n, v] : ints) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<Stat_Message> parse_stat_message(const std::string& header, const std::string& body) {
  try {
    Stat_Message m;
    m.version = static_cast<std::uint32_t>(le(header, 0, 4));
    m.magic = static_cast<std::uint32_t>(le(header, 4, 4));
    m.time = static_cast<std::uint32_t>(le(header, 8, 4));
    m.body_length = static_cast<std::uint32_t>(le(header, 12, 4));
    if (m.magic != magic_word || m.body_length != body.size()) return std::nullopt;
    Reader r{body};
    m.cmd = static_cast<std::uint16_t>(r.take(2));
    m.cmd_version = static_cast<std::uint16_t>(r.take(2));
    m.product_release = static_cast<std::uint32_t>(r.take(4));
    m.pid = r.text();
    // The count is not checked beforehand: one that is too large makes a read run past the body,
    // and the exception ends the loop.
    for (std::uint64_t n = r.take(4); n > 0; --n) {
      // The name is read in its own statement because the order in which call arguments are
      // evaluated is not fixed, and the value could be taken first.
      std::string name = r.text();
      m.strings.emplace_back(name, r.text());
    }
    for (std::uint64_t n = r.take(4); n > 0; --n) {
      std::string name = r.text();
      m.longs.emplace_back(name, r.take(8));
    }
    for (std::uint64_t n = r.take(4); n > 0; --n) {
      std::string name = r.text();
      m.ints.emplace_back(name, static_cast<std::uint32_t>(r.take(4)));
    }
    // Bytes left over after the last list make the whole message invalid.
    if (r.at != body.size()) return std::nullopt;
    return m;
  } catch (const std::out_of_range&) {
    return std::nullopt;
  }
}

Statistics_Collector::Statistics_Collector() {
  // Listening starts before the thread does, so a client can connect as soon as the constructor
  // returns.
  listener_ = kxtest::listen_on_loopback(port_);
  thread_ = std::thread([this] { serve(); });
}

Statistics_Collector::~Statistics_Collector() {
  stop_ = true;
  // The thread notices stop_ after at most about 10 ms in poll. It has to be joined before the
  // listener is closed, since it still polls and accepts on it.
  thread_.join();
  ::close(listener_);
}

std::vector<Stat_Message> Statistics_Collector::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool Statistics_Collector::wait_for_messages(std::size_t n, std::chrono::seconds timeout) const {
  return kxtest::wait_for(
      [&] {
        // Locked for each check only, so serve can add messages between the checks.
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.size() >= n;
      },
      timeout);
}

// True means keep the connection and wait for more bytes; false tells serve to close it, after a
// malformed message or when the message limit is reached.
bool Statistics_Collector::take_messages(Connection& c) {
  for (;;) {
    if (c.pending.size() < header_size) return true;
    const std::uint64_t body_length = le(c.pending, 12, 4);
    if (body_length > largest_body) {
      ++malformed_;
      return false;
    }
    // With a body of 40 bytes a message takes 56. If 60 are pending, one message is taken and 4
    // bytes stay as the start of the next.
    if (c.pending.size() < header_size + body_length) return true;
    auto m = parse_stat_message(c.pending.substr(0, header_size), c.pending.substr(header_size, body_length));
    c.pending.erase(0, header_size + body_length);
    if (!m) {
      ++malformed_;
      return false;
    }
    m->connection = c.index;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(std::move(*m));
    }
    ++c.read_messages;
    // 0 means no limit. Once the limit is reached, messages still pending on this connection are
    // dropped with it.
    if (close_after_ > 0 && c.read_messages >= close_after_) return false;
  }
}

void Statistics_Collector::serve() {
  std::vector<Connection> connections;
  std::vector<char> chunk(1 << 16);
  while (!stop_) {
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    // While stalled, the connections are left out of the poll and their bytes stay in the kernel's
    // buffers, so senders come to a halt once these fill. New connections are still accepted.
    if (!stalled_) {
      for (const Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
    }
    // The 10 ms limit makes the loop look at stop_ and stalled_ again even when nothing arrives.
    if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (s >= 0) {
        const int bytes = receive_buffer_;
        if (bytes > 0) ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        // The new socket is not in fds yet, so it is first read on the next pass.
        connections.push_back({s, accepted_++, 0, {}});
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      // Looked up by descriptor because each erase shifts the later connections, so i would no
      // longer match their places.
      auto c = std::find_if(connections.begin(), connections.end(), [&](const Connection& x) { return x.fd == fds[i].fd; });
      // Any event leads here, a hang-up or error too; recv then returns 0 or less and the
      // connection is closed.
      ssize_t n = ::recv(c->fd, chunk.data(), chunk.size(), 0);
      bool keep = n > 0;
      if (keep) {
        c->pending.append(chunk.data(), static_cast<std::size_t>(n));
        keep = take_messages(*c);
      }
      if (!keep) {
        ::close(c->fd);
        connections.erase(c);
      }
    }
  }
  for (const Connection& c : connections) ::close(c.fd);
}

}  // namespace test_peers
