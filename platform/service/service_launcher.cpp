#include "platform/service/service_launcher.h"

#include "platform/service/service_error.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace svc {

namespace {

bool read_exact(int fd, void* data, size_t len) {
  auto* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::read(fd, p + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The service process, between fork and exec: only async-signal-safe calls from here on.
[[noreturn]] void exec_service(const char* program, char* const argv[], char* const envp[], int lock_fd,
                               int ready_fd, int report_fd, int null_fd) {
  // Lift the four descriptors above the targets first, so that no dup2 below overwrites one.
  int lk = ::fcntl(lock_fd, F_DUPFD_CLOEXEC, 10);
  int rd = ::fcntl(ready_fd, F_DUPFD_CLOEXEC, 10);
  int rp = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 10);
  int nl = ::fcntl(null_fd, F_DUPFD_CLOEXEC, 10);
  if (lk < 0 || rd < 0 || rp < 0 || nl < 0) ::_exit(127);
  if (::dup2(nl, 0) < 0 || ::dup2(nl, 1) < 0 || ::dup2(nl, 2) < 0 || ::dup2(lk, 3) < 0 ||
      ::dup2(rd, 4) < 0 || ::dup2(rp, 5) < 0)
    ::_exit(127);
  ::fcntl(5, F_SETFD, FD_CLOEXEC);  // gone at exec: its closing tells the manager exec worked
  if (::close_range(6, ~0U, 0) != 0) {
    for (int fd = 6; fd < 65536; ++fd) ::close(fd);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::umask(022);
  if (::chdir("/") != 0) ::_exit(127);
  ::execve(program, argv, envp);
  int32_t err = errno;
  ssize_t ignored = ::write(5, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

bool Service_Launcher::launch(const std::string& program, const std::string& service_name, const std::string& root,
                              int lock_fd, pid_t& pid, int& ready_fd) {
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> env_text = {
      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
      "LANG=C.UTF-8",
      std::string(env_root) + "=" + root,
      std::string(env_service) + "=" + service_name,
      std::string(env_lock_fd) + "=3",
      std::string(env_ready_fd) + "=4",
  };
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program_copy = program;
  char* argv[] = {program_copy.data(), nullptr};

  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // Two pipes, one writer each: the intermediate's word (the service's pid) and the service's
  // exec error. On one pipe a fast failing exec could write before the intermediate did, and its
  // errno was read as the pid and the pid as the errno.
  int report[2] = {-1, -1};
  int exec_report[2] = {-1, -1};
  int ready[2] = {-1, -1};
  if (null_fd < 0 || ::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(exec_report, O_CLOEXEC) != 0 ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ready) != 0) {
    int err = errno;
    for (int fd : {null_fd, report[0], report[1], exec_report[0], exec_report[1], ready[0], ready[1]})
      if (fd >= 0) ::close(fd);
    set_last_error(error_from_errno(err), std::string("cannot prepare the service process: ") + std::strerror(err));
    return false;
  }

  pid_t middle = ::fork();
  if (middle == 0) {
    ::setsid();
    pid_t child = ::fork();
    if (child == 0) exec_service(argv[0], argv, envp.data(), lock_fd, ready[1], exec_report[1], null_fd);
    int32_t value = child > 0 ? child : -errno;
    ssize_t ignored = ::write(report[1], &value, sizeof value);
    (void)ignored;
    ::_exit(0);
  }
  int fork_err = errno;
  ::close(report[1]);
  ::close(exec_report[1]);
  ::close(ready[1]);
  ::close(null_fd);
  if (middle < 0) {
    ::close(report[0]);
    ::close(exec_report[0]);
    ::close(ready[0]);
    set_last_error(error_from_errno(fork_err), std::string("fork: ") + std::strerror(fork_err));
    return false;
  }
  int wstatus = 0;
  while (::waitpid(middle, &wstatus, 0) < 0 && errno == EINTR) {
  }

  // The intermediate's word (the service's pid, or -errno of its fork); then, from the service,
  // either end of file (exec worked) or the errno of the failed exec.
  int32_t child = 0;
  int32_t exec_err = 0;
  bool got_child = read_exact(report[0], &child, sizeof child) && child > 0;
  bool exec_failed = got_child && read_exact(exec_report[0], &exec_err, sizeof exec_err);
  ::close(report[0]);
  ::close(exec_report[0]);
  if (!got_child || exec_failed) {
    ::close(ready[0]);
    int err = !got_child ? (child < 0 ? -child : EAGAIN) : exec_err;
    set_last_error(error_from_errno(err), "cannot run " + program + ": " + std::strerror(err));
    return false;
  }
  pid = child;
  ready_fd = ready[0];
  return true;
}

bool Service_Launcher::wait_ready(int ready_fd, int timeout_ms) {
  pollfd pfd{ready_fd, POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&pfd, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  if (rc <= 0) return false;
  char byte = 0;
  ssize_t n;
  do {
    n = ::recv(ready_fd, &byte, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

}  // namespace svc
