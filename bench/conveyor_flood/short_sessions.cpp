#include "short_sessions.h"

#include "tests/peers/p2p/p2p_peer.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>

namespace {

p2ppeer::Bytes session_bytes(const Fetch_Target& target) {
  p2ppeer::Bytes b = p2ppeer::handshake_command(target.gcid, target.size);
  const p2ppeer::Bytes r = p2ppeer::request_command(0, target.length);
  b.insert(b.end(), r.begin(), r.end());
  return b;
}

// The bytes of the two answers a session waits for (handshake_resp, request_resp with its
// data); 0 while the headers that say so have not arrived.
std::size_t answers_length(const p2ppeer::Bytes& in) {
  using p2ppeer::header_size;
  if (in.size() < header_size) return 0;
  const std::size_t first = header_size + p2ppeer::parse_header(in.data()).body_length;
  if (in.size() < first + header_size) return 0;
  return first + header_size + p2ppeer::parse_header(in.data() + first).body_length;
}

// Whether the two answers say yes: handshake_resp with result 0, then request_resp with result 0
// and the whole range.
bool answered_in_full(const p2ppeer::Bytes& in, const Fetch_Target& target) {
  using namespace p2ppeer;
  const Header first = parse_header(in.data());
  const std::size_t at = header_size + first.body_length;
  const Header second = parse_header(in.data() + at);
  return first.type == handshake_resp && in[header_size] == 0 && second.type == request_resp &&
         in[at + header_size] == 0 && second.body_length == 13 + target.length;
}

}  // namespace

Short_Result back_to_back(const Endpoint& to, const std::string& source, const Fetch_Target& target, double seconds) {
  using namespace p2ppeer;
  Short_Result r;
  const Bytes request = session_bytes(target);
  const double start = now_ms();
  const double end = start + seconds * 1000;
  while (now_ms() < end) {
    ++r.sessions;
    Peer peer;
    if (!peer.connect(to.port, to.host, 0, source)) {
      ++r.failed;
      continue;
    }
    peer.send(request);
    auto hs = peer.read_response(Peer::ms(5000));
    if (!hs) {
      ++r.refused;
      continue;
    }
    auto data = peer.read_response(Peer::ms(5000));
    if (hs->result == 0 && data && data->header.type == request_resp && data->data.size() == target.length) {
      ++r.served;
    } else {
      ++r.failed;
    }
  }
  r.max_live = 1;
  r.seconds = (now_ms() - start) / 1000;
  return r;
}

Short_Result at_rate(const Endpoint& to, const std::vector<std::string>& sources, const Fetch_Target& target,
                     double rate, double seconds) {
  struct Session {
    int fd = -1;
    bool connected = false;
    double last_ms = 0;
    p2ppeer::Bytes in;
  };
  Short_Result r;
  const p2ppeer::Bytes request = session_bytes(target);
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  std::list<Session> live;
  auto end_session = [&](std::list<Session>::iterator s, std::uint64_t Short_Result::*outcome) {
    ++(r.*outcome);
    ::close(s->fd);
    live.erase(s);
  };
  const double start = now_ms();
  const double stop_starting = start + seconds * 1000;
  std::uint64_t begun = 0;
  std::vector<epoll_event> events(256);
  while (now_ms() < stop_starting || !live.empty()) {
    // Begin every session that is due by now.
    while (now_ms() < stop_starting && static_cast<double>(begun) < (now_ms() - start) * rate / 1000) {
      const std::string& source = sources[begun % sources.size()];
      ++begun;
      ++r.sessions;
      const int fd = start_connect(to, source);
      if (fd < 0) {
        ++r.failed;
        continue;
      }
      live.push_back(Session{fd, false, now_ms(), {}});
      epoll_event e{};
      e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
      e.data.ptr = &live.back();
      ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e);
      if (live.size() > r.max_live) r.max_live = live.size();
    }
    const int n = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 1);
    for (int i = 0; i < n; ++i) {
      auto* s = static_cast<Session*>(events[static_cast<std::size_t>(i)].data.ptr);
      auto at = std::find_if(live.begin(), live.end(), [s](const Session& l) { return &l == s; });
      s->last_ms = now_ms();
      if (!s->connected && (events[static_cast<std::size_t>(i)].events & EPOLLOUT)) {
        s->connected = true;
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.ptr = s;
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, s->fd, &e);
        if (::send(s->fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
          end_session(at, s->in.empty() ? &Short_Result::refused : &Short_Result::failed);
          continue;
        }
      }
      std::uint8_t buffer[16384];
      for (;;) {
        const ssize_t got = ::recv(s->fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
          s->in.insert(s->in.end(), buffer, buffer + got);
          const std::size_t whole = answers_length(s->in);
          if (whole != 0 && s->in.size() >= whole) {
            end_session(at, answered_in_full(s->in, target) ? &Short_Result::served : &Short_Result::failed);
            break;
          }
          continue;
        }
        if (got < 0 && errno == EAGAIN) break;
        end_session(at, s->in.empty() ? &Short_Result::refused : &Short_Result::failed);
        break;
      }
    }
    // Sessions that made no progress for 5 s have failed.
    for (auto s = live.begin(); s != live.end();) {
      auto next = std::next(s);
      if (now_ms() - s->last_ms > 5000) end_session(s, &Short_Result::failed);
      s = next;
    }
  }
  ::close(epoll);
  r.seconds = (now_ms() - start) / 1000;
  return r;
}
