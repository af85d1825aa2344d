/*
 * Carries one control request and its reply over a local stream socket, as fixed-size structs sent
 * as raw bytes. send_control() connects, writes a request and reads the answer. On the other side
 * open() binds the socket, accept_request() checks the peer and reads the code, and reply()
 * answers and closes. Both sides move their bytes through transfer(), which sets errno when it
 * fails and keeps to a deadline.
 */
#include "platform/service/control_channel.h"

#include "platform/logging/log.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace svc {

namespace {

// Sent as it lies in memory, so field order and sizes are the protocol; with uint32_t members
// alone there is no padding.
struct Wire_Request {
  uint32_t magic;
  uint32_t control;
};

struct Wire_Reply {
  uint32_t magic;
  uint32_t error;
  uint32_t status[8];
};

// A socket address for a path of any length: a path too long for sockaddr_un is reached
// through the descriptor of its folder (/proc/self/fd/N/name).
class Socket_Address {
 public:
  explicit Socket_Address(const std::string& path) {
    std::string use = path;
    // A path as long as sun_path leaves no room for the terminating zero, hence >=.
    if (path.size() >= sizeof(addr_.sun_path)) {
      size_t slash = path.rfind('/');
      std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
      dir_fd_ = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      // Without a slash, slash + 1 wraps to 0 and the whole path is the name within ".". The
      // descriptor has to stay open until bind or connect has resolved this path, so the object
      // must outlive that call.
      use = "/proc/self/fd/" + std::to_string(dir_fd_) + "/" + path.substr(slash + 1);
    }
    addr_.sun_family = AF_UNIX;
    // A short path is used as it stands; a long one needs its folder opened, and its last
    // component must still fit behind the /proc prefix.
    ok_ = use.size() < sizeof(addr_.sun_path) && (dir_fd_ >= 0 || use == path);
    if (ok_) std::memcpy(addr_.sun_path, use.c_str(), use.size() + 1);
  }
  ~Socket_Address() {
    if (dir_fd_ >= 0) ::close(dir_fd_);
  }
  Socket_Address(const Socket_Address&) = delete;
  Socket_Address& operator=(const Socket_Address&) = delete;

  bool ok() const { return ok_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t size() const { return sizeof addr_; }

 private:
  sockaddr_un addr_{};
  int dir_fd_ = -1;
  bool ok_ = false;
};

// Moves exactly len bytes within the time left until the deadline; `abandon`, when given, is
// asked at every slice of the wait and ends it with ECANCELED.
bool transfer(int fd, void* data, size_t len, bool sending, std::chrono::steady_clock::time_point deadline,
              const std::function<bool()>& abandon = {}) {
  auto* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < len) {
    // Asked before the deadline is checked, so ECANCELED wins when both apply.
    if (abandon && abandon()) {
      errno = ECANCELED;
      return false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      errno = ETIMEDOUT;
      return false;
    }
    // With 250 ms left, poll waits 100 ms at most, and then abandon is asked again.
    if (abandon) left = std::min(left, std::chrono::milliseconds(abandon_slice_ms));
    pollfd pfd{fd, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
    int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return false;
    // Nothing is ready yet: the top of the loop decides whether the time is up.
    if (rc == 0) continue;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; a SIGPIPE would by default
    // end the process.
    ssize_t n = sending ? ::send(fd, p + done, len - done, MSG_NOSIGNAL) : ::recv(fd, p + done, len - done, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;
    // At least one byte was asked for, so zero means that the peer closed before the message was
    // complete.
    if (n == 0) {
      errno = ECONNRESET;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::chrono::steady_clock::time_point after_ms(int ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

log4cplus::Logger& channel_logger() {
  static log4cplus::Logger logger = kxlog::get("Control_Listener");
  return logger;
}

}  // namespace

int send_control(const std::string& socket_path, uint32_t control, int timeout_ms, uint32_t& error,
                 Service_Status& status, const std::function<bool()>& abandon) {
  Socket_Address addr(socket_path);
  if (!addr.ok()) return ENAMETOOLONG;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // One deadline for request and reply together, not one for each.
  auto deadline = after_ms(timeout_ms);
  Wire_Request request{control_magic, control};
  Wire_Reply reply{};
  int err = 0;
  // Stops at the first step that fails, so errno is that step's; it is saved before the descriptor
  // is closed, which could change it.
  if (::connect(fd, addr.get(), addr.size()) != 0 || !transfer(fd, &request, sizeof request, true, deadline, abandon) ||
      !transfer(fd, &reply, sizeof reply, false, deadline, abandon))
    err = errno;
  ::close(fd);
  if (err != 0) return err;
  if (reply.magic != control_magic) return EPROTO;
  // The outputs are written only after a complete reply with the right magic; on any other return
  // they keep their values.
  error = reply.error;
  status = Service_Status{reply.status[0], reply.status[1], reply.status[2], reply.status[3],
                          reply.status[4], reply.status[5], reply.status[6], reply.status[7]};
  return 0;
}

Control_Listener::~Control_Listener() { close(); }

bool Control_Listener::open(const std::string& socket_path, std::string& error_text) {
  // Gives up the socket of an earlier open(), so an object listens on one path at a time. The
  // unlink below is needed because bind fails when the file exists.
  close();
  Socket_Address addr(socket_path);
  if (!addr.ok()) {
    error_text = "socket path cannot be used: " + socket_path;
    return false;
  }
  ::unlink(socket_path.c_str());
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Linux gives the socket file the mode of the unbound socket (less the umask): owner-only
  // from the start, with no window in which another user may connect.
  bool ok = fd_ >= 0 && ::fchmod(fd_, 0600) == 0 && ::bind(fd_, addr.get(), addr.size()) == 0;
  if (!ok || ::listen(fd_, 16) != 0) {
    error_text = "cannot listen on " + socket_path + ": " + std::strerror(errno);
    close();
    return false;
  }
  path_ = socket_path;
  return true;
}

void Control_Listener::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // Makes a second call harmless, such as the destructor's after an explicit close().
  fd_ = -1;
  path_.clear();
}

// On true the caller owns the connection and must pass it to reply(), which closes it; on false it
// is already closed. The listening socket is blocking, so a call with no client pending waits.
bool Control_Listener::accept_request(int& connection, uint32_t& control) {
  int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return false;
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies the peer's uid, so the client cannot choose it. A failed lookup counts as
  // a refusal.
  if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
      (cred.uid != 0 && cred.uid != ::geteuid())) {
    KX_LOG_WARN(channel_logger(), "control from user " << cred.uid << " refused");
    ::close(c);
    return false;
  }
  Wire_Request request{};
  // The one-second limit bounds how long a silent client can hold up the calling thread.
  if (!transfer(c, &request, sizeof request, false, after_ms(1000)) || request.magic != control_magic) {
    KX_LOG_WARN(channel_logger(), "malformed or late control request dropped");
    ::close(c);
    return false;
  }
  connection = c;
  control = request.control;
  return true;
}

void Control_Listener::reply(int connection, uint32_t error, const Service_Status& s) {
  // The order of the status fields must match the one in which send_control() unpacks them.
  Wire_Reply reply{control_magic, error,
                   {s.service_type, s.current_state, s.controls_accepted, s.win32_exit_code,
                    s.service_specific_exit_code, s.check_point, s.wait_hint, s.process_id}};
  // The outcome is not checked: the connection is closed whether or not the peer got the reply.
  transfer(connection, &reply, sizeof reply, true, after_ms(1000));
  ::close(connection);
}

}  // namespace svc
