// The service's I/O exceptions and the owner of an open file descriptor.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include <unistd.h>

class io_exception : public std::runtime_error {
 public:
  explicit io_exception(const std::string& what) : std::runtime_error(what) {}
  ~io_exception() override = default;
};

// Can be caught as io_exception or std::runtime_error.
class file_exception : public io_exception {
 public:
  // The base is built first and copies the text, so moving it into message_ afterwards is
  // harmless.
  explicit file_exception(std::string message) : io_exception(message), message_(std::move(message)) {}
  ~file_exception() override = default;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Closes its descriptor when it goes; -1 holds nothing.
class file_ex {
 public:
  // Takes ownership: the caller must not close `fd` itself afterwards.
  explicit file_ex(int fd = -1) : fd_(fd) {}
  virtual ~file_ex() { close(); }
  file_ex(const file_ex&) = delete;
  file_ex& operator=(const file_ex&) = delete;
  file_ex(file_ex&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  file_ex& operator=(file_ex&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void close() {
    // The member becomes -1 before the system call, so a repeated close, or the destructor after
    // it, does nothing.
    if (fd_ != -1) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_;
};
