#include "platform/logging/log.h"

#include "platform/logging/buffered_file_appender.h"

#include <log4cplus/configurator.h>
#include <log4cplus/hierarchy.h>
#include <log4cplus/initializer.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>

namespace kxlog {

namespace {

log4cplus::Logger& assert_logger() {
  static log4cplus::Logger logger = log4cplus::Logger::getInstance("assert");
  return logger;
}

// log4cplus 2 wants its library initialised before the first logger is used and
// shut down after the last; one static object covers the whole program.
void ensure_initialised() {
  static log4cplus::Initializer initializer;
  register_buffered_appender();
}

}  // namespace

log4cplus::Logger get(const char* name) {
  ensure_initialised();
  return log4cplus::Logger::getInstance(name);
}

bool configure(const std::string& properties_path) {
  ensure_initialised();
  static std::mutex guard;
  std::lock_guard<std::mutex> lock(guard);
  log4cplus::Logger::getDefaultHierarchy().resetConfiguration();
  std::ifstream probe(properties_path);
  if (!probe) {
    log4cplus::BasicConfigurator basic;
    basic.configure();
    std::cerr << "log properties file " << properties_path << " cannot be read; logging to stderr\n";
    return false;
  }
  log4cplus::PropertyConfigurator::doConfigure(properties_path);
  return true;
}

void flush() { flush_buffered_appenders(); }

void shutdown() {
  ensure_initialised();
  log4cplus::Logger::getDefaultHierarchy().shutdown();
}

void assertion_failed(const char* file, int line, const char* condition) {
  assertion_logged(file, line, condition);
  // The process ends here: say it on stderr too, whatever the log configuration.
  std::cerr << "assertion failed at " << file << ":" << line << ": " << condition << std::endl;
  shutdown();
  std::abort();
}

void assertion_logged(const char* file, int line, const char* condition) {
  ensure_initialised();
  LOG4CPLUS_ERROR(assert_logger(), "assertion failed at " << file << ":" << line << ": " << condition);
}

}  // namespace kxlog
