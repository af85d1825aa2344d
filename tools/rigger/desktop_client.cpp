/*
 * Reads single values out of the desktop client's key=value file and derives two answers from
 * them: how the client's version rates and which folder setup uses. The file is read and parsed
 * afresh on every call, so nothing is cached. A failed read reaches the caller as false and leaves
 * its number in the last error that message_box shows.
 */
#include "tools/rigger/desktop_client.h"

#include "platform/service/key_value_file.h"
#include "tools/rigger/message_box.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace rigger {

namespace {

// The client file is a few lines; anything larger is not it.
constexpr std::size_t max_client_file = 64 * 1024;

constexpr const char* program_files_dir = "/opt";
constexpr const char* setup_folder = "/Program";

// A decimal number of at most nine digits at text[pos]; moves pos past it.
bool read_number(const std::string& text, std::size_t& pos, long& value) {
  std::size_t start = pos;
  value = 0;
  while (pos < text.size() && pos - start < 9 && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + (text[pos++] - '0');
  return pos > start;
}

}  // namespace

std::string client_file() {
  const char* named = std::getenv(client_file_variable);
  // A variable set to an empty text counts as unset.
  return named != nullptr && *named != '\0' ? named : default_client_file;
}

bool read_client_value(const std::string& key, std::string& value) {
  std::string text;
  int err = 0;
  if (!svc::read_small_file(client_file(), max_client_file, text, err)) {
    note_system_error(err);
    return false;
  }
  svc::Key_Value_File values;
  std::string reason;
  if (!values.parse(text, reason) || !values.get_text(key, value, reason)) {
    // Parsing and lookup explain a failure in words, not with a number, so both are noted as
    // ENOENT.
    note_system_error(ENOENT);
    return false;
  }
  return true;
}

int rate_client_version(const std::string& version) {
  long numbers[4];
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && (pos >= version.size() || version[pos++] != '.')) return 0;
    if (!read_number(version, pos, numbers[i])) return 0;
  }
  static constexpr long needed[4] = {5, 6, 2, 300};
  for (int i = 0; i < 4; ++i) {
    if (numbers[i] != needed[i]) return numbers[i] > needed[i] ? 2 : 1;
  }
  return 2;
}

std::string setup_path() {
  std::string client_path;
  if (read_client_value("Path", client_path)) {
    std::size_t slash = client_path.rfind('/');
    // "/a/b/client" leaves "/a/b", so the result is "/a/b/Program"; a path without a slash is kept
    // whole.
    if (slash != std::string::npos) client_path.erase(slash);
    return client_path + setup_folder;
  }
  return std::string(program_files_dir) + setup_folder;
}

void copy_bounded(const std::string& text, char* buffer, std::size_t size) {
  if (size == 0) return;
  std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace rigger
