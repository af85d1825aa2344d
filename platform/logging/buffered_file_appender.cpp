#include "platform/logging/buffered_file_appender.h"

#include <log4cplus/helpers/property.h>
#include <log4cplus/layout.h>
#include <log4cplus/spi/factory.h>

#include <algorithm>
#include <memory>

namespace kxlog {

Buffered_File_Appender::Buffered_File_Appender(const log4cplus::helpers::Properties& properties)
    : log4cplus::RollingFileAppender(properties) {
  long period = 200;
  properties.getLong(period, LOG4CPLUS_TEXT("FlushMilliseconds"));
  flush_period_ = std::chrono::milliseconds(std::max(1L, period));
  flusher_ = std::thread([this] { flush_periodically(); });
}

Buffered_File_Appender::~Buffered_File_Appender() {
  stop_flushing();
  destructorImpl();
}

void Buffered_File_Appender::close() {
  stop_flushing();
  flush();
  log4cplus::RollingFileAppender::close();
}

void Buffered_File_Appender::flush() {
  std::lock_guard<std::mutex> guard(stream_lock_);
  out.flush();
}

void Buffered_File_Appender::append(const log4cplus::spi::InternalLoggingEvent& event) {
  std::lock_guard<std::mutex> guard(stream_lock_);
  if (!out.good()) {
    if (!reopen()) {
      getErrorHandler()->error(LOG4CPLUS_TEXT("log file cannot be written: ") + filename);
      return;
    }
    size_ = -1;
  }
  if (size_ < 0) size_ = static_cast<std::int64_t>(out.tellp());
  if (size_ > maxFileSize) {
    rollover(true);
    size_ = 0;
  }
  line_.str(log4cplus::tstring());
  layout->formatAndAppend(line_, event);
  const auto text = line_.view();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  size_ += static_cast<std::int64_t>(text.size());
  if (size_ > maxFileSize) {
    rollover(true);
    size_ = 0;
  }
  unflushed_.store(true, std::memory_order_relaxed);
}

void Buffered_File_Appender::flush_periodically() {
  std::unique_lock<std::mutex> wait(flusher_lock_);
  while (!stopping_) {
    flusher_wake_.wait_for(wait, flush_period_, [this] { return stopping_; });
    if (unflushed_.exchange(false, std::memory_order_relaxed)) flush();
  }
}

void Buffered_File_Appender::stop_flushing() {
  {
    std::lock_guard<std::mutex> guard(flusher_lock_);
    stopping_ = true;
  }
  flusher_wake_.notify_all();
  if (flusher_.joinable()) flusher_.join();
}

void register_appenders() {
  auto& registry = log4cplus::spi::getAppenderFactoryRegistry();
  if (registry.exists(Buffered_File_Appender::class_name)) return;
  registry.put(std::make_unique<
               log4cplus::spi::FactoryTempl<Buffered_File_Appender, log4cplus::spi::AppenderFactory>>(
      Buffered_File_Appender::class_name));
}

}  // namespace kxlog
