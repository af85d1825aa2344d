#include "platform/logging/buffered_file_appender.h"

#include <log4cplus/spi/factory.h>
#include <log4cplus/spi/loggingevent.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kxlog {

namespace {

// The appenders that hold lines, and the one thread that flushes them all while there are any.
class Flusher {
 public:
  static Flusher& instance() {
    static Flusher* flusher = new Flusher;  // never destroyed: appenders may close at exit
    return *flusher;
  }

  void add(Buffered_Rolling_File_Appender* appender) {
    std::lock_guard<std::mutex> guard(lock_);
    appenders_.push_back(appender);
    if (!thread_.joinable()) {
      // Each thread has its own stop: one being stopped (no longer joinable here, not yet
      // awake) must not be taken back by the start of the next.
      stopping_ = std::make_shared<bool>(false);
      thread_ = std::thread([this, stopping = stopping_] { run(*stopping); });
    }
  }

  void flush_all() {
    std::lock_guard<std::mutex> guard(lock_);
    for (Buffered_Rolling_File_Appender* appender : appenders_) appender->flush();
  }

  // Once this returns, the thread neither flushes the appender nor will again.
  void remove(Buffered_Rolling_File_Appender* appender) {
    std::thread ended;
    {
      std::lock_guard<std::mutex> guard(lock_);
      appenders_.erase(std::remove(appenders_.begin(), appenders_.end(), appender), appenders_.end());
      if (!appenders_.empty() || !thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
      *stopping_ = true;
      ended = std::move(thread_);
    }
    wake_.notify_all();
    ended.join();
  }

 private:
  void run(const bool& stopping) {
    std::unique_lock<std::mutex> guard(lock_);
    while (!wake_.wait_for(guard, Buffered_Rolling_File_Appender::flush_interval, [&stopping] { return stopping; })) {
      for (Buffered_Rolling_File_Appender* appender : appenders_) appender->flush();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Buffered_Rolling_File_Appender*> appenders_;
  std::shared_ptr<bool> stopping_;  // the running thread's stop, read and set under lock_
  std::thread thread_;
};

}  // namespace

Buffered_Rolling_File_Appender::Buffered_Rolling_File_Appender(const log4cplus::helpers::Properties& properties)
    : RollingFileAppender(properties) {
  immediateFlush = false;
  Flusher::instance().add(this);
}

Buffered_Rolling_File_Appender::~Buffered_Rolling_File_Appender() {
  Flusher::instance().remove(this);
  destructorImpl();
}

void Buffered_Rolling_File_Appender::flush() {
  log4cplus::thread::MutexGuard guard(access_mutex);
  if (!pending_ || closed) return;
  out.flush();
  pending_ = false;
}

void Buffered_Rolling_File_Appender::append(const log4cplus::spi::InternalLoggingEvent& event) {
  if (size_ < 0 || !out.good() || useLockFile) {
    // The stream to reopen, a size to learn, or a file that other processes share: as
    // log4cplus does it.
    RollingFileAppender::append(event);
    size_ = out.good() && !useLockFile ? static_cast<std::int64_t>(out.tellp()) : -1;
  } else {
    const log4cplus::tstring& line = formatEvent(event);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    size_ += static_cast<std::int64_t>(line.size());
    if (size_ > maxFileSize) {
      rollover(true);
      size_ = -1;
    }
  }
  if (event.getLogLevel() >= log4cplus::ERROR_LOG_LEVEL) {
    out.flush();
    pending_ = false;
  } else {
    pending_ = true;
  }
}

void flush_buffered_appenders() { Flusher::instance().flush_all(); }

void register_buffered_appender() {
  static std::once_flag once;
  std::call_once(once, [] {
    log4cplus::spi::getAppenderFactoryRegistry().put(
        std::make_unique<
            log4cplus::spi::FactoryTempl<Buffered_Rolling_File_Appender, log4cplus::spi::AppenderFactory>>(
            LOG4CPLUS_TEXT("kxlog::BufferedRollingFileAppender")));
  });
}

}  // namespace kxlog
