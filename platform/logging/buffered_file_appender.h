// A rolling log file whose lines wait a moment in memory: they reach the file together when the
// buffer fills, within flush_interval, at once after an ERROR or FATAL line, and when the
// appender closes (so a normal stop, and the end of a process through kxlog::shutdown, loses
// nothing). A service that logs several lines for each file it handles then pays for a few
// large writes instead of one write, and one wait for the file's lock, per line.
//
// Named "kxlog::BufferedRollingFileAppender" in a properties file, with the settings of
// log4cplus::RollingFileAppender (File, MaxFileSize, MaxBackupIndex, BufferSize, ...); its
// ImmediateFlush does not apply. The file's size for the roll-over is counted as lines are
// added, where log4cplus asks the file for its position twice a line (a system call each).
#pragma once

#include <log4cplus/fileappender.h>

#include <chrono>
#include <cstdint>

namespace kxlog {

class Buffered_Rolling_File_Appender : public log4cplus::RollingFileAppender {
 public:
  static constexpr std::chrono::milliseconds flush_interval{200};

  explicit Buffered_Rolling_File_Appender(const log4cplus::helpers::Properties& properties);
  ~Buffered_Rolling_File_Appender() override;

  // Writes the lines held now to the file.
  void flush();

 protected:
  void append(const log4cplus::spi::InternalLoggingEvent& event) override;

 private:
  bool pending_ = false;  // lines in the buffer; guarded by access_mutex
  // The file's size with the lines held, -1 until asked of the file (after an open, a reopen
  // or a roll-over); guarded by access_mutex.
  std::int64_t size_ = -1;
};

// Writes the lines that every such appender holds now.
void flush_buffered_appenders();

// Makes the appender's name known to log4cplus's properties configuration; once is enough.
void register_buffered_appender();

}  // namespace kxlog
