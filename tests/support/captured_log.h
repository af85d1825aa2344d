// Collects what one logger writes while it is alive, for tests that check log lines.
#pragma once

#include "platform/logging/log.h"

#include <log4cplus/appender.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kxtest {

// Hangs its own appender on the named logger: logging threads add to lines_, the test reads it
// through lines() and has(), both under mutex_. The logger's level stays as it is, so messages
// below it are not collected.
class Captured_Log {
 public:
  struct Line {
    log4cplus::LogLevel level;
    std::string text;
  };

  explicit Captured_Log(const char* logger_name)
      : logger_(kxlog::get(logger_name)), appender_(new Appender(*this)) {
    // The reference count lives in the appender itself, so a second smart pointer made from the
    // raw pointer shares ownership with appender_.
    logger_.addAppender(log4cplus::SharedAppenderPtr(appender_.get()));
  }
  ~Captured_Log() { logger_.removeAppender(log4cplus::SharedAppenderPtr(appender_.get())); }

  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Whether a line at the level holds the text.
  bool has(log4cplus::LogLevel level, const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) {
      return l.level == level && l.text.find(text) != std::string::npos;
    });
  }

 private:
  class Appender : public log4cplus::Appender {
   public:
    explicit Appender(Captured_Log& owner) : owner_(owner) {}
    // Has to run in the most derived destructor, because it calls the virtual close().
    ~Appender() override { destructorImpl(); }
    void close() override {}

   protected:
    void append(const log4cplus::spi::InternalLoggingEvent& event) override {
      std::lock_guard<std::mutex> lock(owner_.mutex_);
      owner_.lines_.push_back({event.getLogLevel(), event.getMessage()});
    }

   private:
    // Valid only while the owner lives, hence the removal from the logger in ~Captured_Log.
    Captured_Log& owner_;
  };

  log4cplus::Logger logger_;
  log4cplus::helpers::SharedObjectPtr<Appender> appender_;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace kxtest
