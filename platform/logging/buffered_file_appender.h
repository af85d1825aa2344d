// Buffered_File_Appender: log4cplus's rolling file appender without a system call per line. A
// program that logs a line per request (conveyor at INFO) spent a good share of its event loop
// in the two file-position queries and the write of every line; here lines collect in the
// file's buffer, keep their count of bytes themselves, and reach the file when the buffer fills,
// at most FlushMilliseconds (default 200) after they were logged, when kxlog::flush asks (a
// service's logger at its stop, before the service reports stopped) and when the appender
// closes (at the latest when the program ends).
//
// In a properties file, as "kxlog::Buffered_File_Appender", with the properties of
// log4cplus::RollingFileAppender (File, MaxFileSize, MaxBackupIndex, BufferSize, CreateDirs,
// Append, layout) and FlushMilliseconds; ImmediateFlush is not consulted.
#pragma once

#include <log4cplus/fileappender.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <thread>

namespace kxlog {

class Buffered_File_Appender : public log4cplus::RollingFileAppender {
 public:
  static constexpr const char* class_name = "kxlog::Buffered_File_Appender";

  explicit Buffered_File_Appender(const log4cplus::helpers::Properties& properties);
  ~Buffered_File_Appender() override;

  // Writes what is buffered and closes the file; no line is lost.
  void close() override;
  // Writes what is buffered now.
  void flush();

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override;

 private:
  void flush_periodically();
  void stop_flushing();

  // Guards the stream between the logging threads and the flushing one (log4cplus's own lock
  // of the appender is held by callers of close, which waits for that thread).
  std::mutex stream_lock_;
  log4cplus::tostringstream line_;  // the line being formatted, its buffer reused
  std::int64_t size_ = -1;          // bytes in the file, -1 until known after an open
  std::atomic<bool> unflushed_{false};

  std::chrono::milliseconds flush_period_;
  std::mutex flusher_lock_;
  std::condition_variable flusher_wake_;
  bool stopping_ = false;
  std::thread flusher_;
};

// Makes "kxlog::Buffered_File_Appender" known to properties files; once per process is enough.
void register_appenders();

}  // namespace kxlog
