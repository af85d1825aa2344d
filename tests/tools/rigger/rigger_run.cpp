/*
 * Runs a program as a child process and gathers what it prints and how it ends. run_program makes
 * a pipe for each output stream, hands the wiring to spawn_program as file actions, reads both
 * pipes until they end and only then waits for the child. spawn_program lays out the arguments and
 * the changed environment as the null-ended pointer arrays that posix_spawn takes. The exit_code
 * of -1 stays in the result when no child was started.
 */
#include "rigger_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

std::vector<std::string> environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    std::string name = change.substr(0, change.find('='));
    // The '=' is part of the comparison, so a change to PATH removes "PATH=/bin" but keeps
    // "PATHS=x".
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env_changes, const posix_spawn_file_actions_t& actions) {
  std::vector<std::string> env = environment(env_changes);
  std::vector<char*> envp;
  // The pointers reach into the strings of env, so env must stay unchanged and alive until
  // posix_spawn returns.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

Rigger_Run run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& env_changes) {
  Rigger_Run run;
  int out[2];
  int err[2];
  // Close-on-exec keeps the pipe ends themselves out of the started program; the copies that dup2
  // makes as 1 and 2 lack the flag and stay open there.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const pid_t pid = spawn_program(program, args, env_changes, actions);
  // The parent's own write ends have to be closed after the spawn, or the reads below would never
  // see the end of a stream.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (pid > 0) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_streams = 2;
    // Both pipes are watched at once, because a child blocked on a full error pipe would never
    // finish the output that a one-by-one read waits for.
    while (open_streams > 0 && ::poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
          // poll ignores a negative descriptor; the real one is still in out or err and is closed
          // at the end.
          fds[i].fd = -1;
          --open_streams;
        }
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out[0]);
  ::close(err[0]);
  return run;
}

Rigger_Run run_rigger(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  return run_program(RIGGER_PROGRAM, args, env);
}
