/*
 * Puts the default settings text at a path where nothing exists yet. The text goes into a
 * temporary file in the same folder, which gets its permissions and is closed before a hard link
 * gives it the final name. The first error along the way is kept and logged at the end; the caller
 * gets no result.
 */
#include "crashmail/default_settings.h"

#include "crashmail/ini/ini_file.h"

#include <fcntl.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace crashmail {

const char default_settings_text[] =
    "; The crash reporter's settings for the program beside it. A crash adds the \"info\" section;\n"
    "; the upload keeps \"Sender\". Upgrades leave this file as it is; purging the package removes it.\n"
    "[Setting]\n"
    "; 0 turns crash capture off (it is off anyway while a debugger is attached).\n"
    "CatchBug=1\n"
    "; 1 logs library loads and thread starts into CrashMail.log.\n"
    "Log=0\n"
    "; \"normal\" or \"silent\" fixes the mode whatever the program asks; empty leaves it to the program.\n"
    "ShowMode=\n"
    "; Report server for uploads, e.g. http://127.0.0.1:8080; empty: reports are never sent.\n"
    "ReportUrl=\n";

namespace {

log4cplus::Logger& default_settings_logger() {
  static log4cplus::Logger instance = log4cplus::Logger::getInstance("CrashMail");
  return instance;
}

// write() may take only part of the data: with 10 bytes and a first write of 4, the next call
// starts at byte 4 with 6 left.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void create_default_settings(const char* path) {
  struct stat st {};
  // lstat() does not follow links, so a dangling symbolic link also counts as an existing name.
  if (::lstat(path, &st) == 0) return;
  // Written whole under a temporary name, then linked to its own: a reader never sees half of
  // it, and link() never replaces a file that appeared meanwhile.
  std::string temp = temporary_template(path);
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  int error = 0;
  if (fd < 0) {
    error = errno;
  } else {
    // mkostemp() creates the file with mode 0600, which would keep other users from reading it.
    // The size leaves out the text's closing NUL.
    bool written = ::fchmod(fd, 0644) == 0 && write_all(fd, default_settings_text, sizeof default_settings_text - 1);
    if (!written) error = errno != 0 ? errno : EIO;
    if (::close(fd) != 0 && error == 0) error = errno;
    // EEXIST means that another process created the file first, which counts as success.
    if (error == 0 && ::link(temp.c_str(), path) != 0 && errno != EEXIST) error = errno;
    ::unlink(temp.c_str());
  }
  if (error != 0) {
    LOG4CPLUS_INFO(default_settings_logger(),
                   "crash settings file " << path << " not created: " << std::strerror(error) << "; the defaults apply");
  }
}

}  // namespace crashmail
