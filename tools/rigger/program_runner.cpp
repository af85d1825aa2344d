/*
 * Starts a program from one parameter text without a shell and waits for it. The text is split
 * into words, which become the argument vector of a spawned child. The caller gets the child's pid
 * and has to wait for it, here or by its own waitpid.
 */
#include "tools/rigger/program_runner.h"

#include "tools/rigger/message_box.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace rigger {

std::vector<std::string> split_parameters(const std::string& parameters) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : parameters) {
    if (c == '"') {
      quoted = !quoted;
      // A quote alone opens a word, so "" gives an empty argument. Quotes may also sit inside a
      // word: a"b c"d gives "ab cd". An unclosed quote runs to the end of the text.
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

pid_t start_program(const std::string& program, const std::string& parameters, bool hidden) {
  if (program.empty()) {
    note_system_error(ENOENT);
    return -1;
  }
  std::vector<std::string> words = split_parameters(parameters);
  // Holds pointers into `program` and `words`, so neither may change before the spawn call
  // returns.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (hidden) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  // The spawn functions return the error number instead of setting errno.
  int err = program.find('/') == std::string::npos
                ? ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                : ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    note_system_error(err);
    return -1;
  }
  return pid;
}

void wait_for_program(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait, which is then taken up again; another error ends it. The exit
  // status is dropped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace rigger
