// Logging front over log4cplus: one logger per class, file and line on every message,
// configured once per program from its properties file; and the project's assertion.
#pragma once

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <string>

namespace kxlog {

// The logger of the given name (one per class, named after the class).
log4cplus::Logger get(const char* name);

// Configures logging once for the program from a log4cplus properties file. When the file
// cannot be read, messages go to standard error and false is returned.
bool configure(const std::string& properties_path);

// Writes every line that an appender still holds to its file (before the program tells others
// it has stopped, for one); the configuration stays in force.
void flush();

// Flushes and closes every appender (at the end of a program, or before reading a log file).
void shutdown();

// Logs file, line and condition at ERROR and ends the process.
[[noreturn]] void assertion_failed(const char* file, int line, const char* condition);

// Logs file, line and condition at ERROR and goes on (builds that must not stop on an invariant).
void assertion_logged(const char* file, int line, const char* condition);

}  // namespace kxlog

// Gives a class its own logger: `KX_CLASS_LOGGER("SeedFileList")` inside the class body,
// then `KX_LOG_INFO(class_logger(), "text " << value)`.
#define KX_CLASS_LOGGER(name)                                   \
  static log4cplus::Logger& class_logger() {                    \
    static log4cplus::Logger kx_logger = ::kxlog::get(name);    \
    return kx_logger;                                           \
  }

#define KX_LOG_TRACE(logger, msg) LOG4CPLUS_TRACE(logger, msg)
#define KX_LOG_DEBUG(logger, msg) LOG4CPLUS_DEBUG(logger, msg)
#define KX_LOG_INFO(logger, msg) LOG4CPLUS_INFO(logger, msg)
#define KX_LOG_WARN(logger, msg) LOG4CPLUS_WARN(logger, msg)
#define KX_LOG_ERROR(logger, msg) LOG4CPLUS_ERROR(logger, msg)

// Guards only what the calling code guarantees; never input from a peer, a file or a setting.
#define KX_ASSERT(cond)                                                  \
  do {                                                                   \
    if (!(cond)) ::kxlog::assertion_failed(__FILE__, __LINE__, #cond);   \
  } while (0)

// The same check for code whose invariants are logged and the program goes on.
#define KX_ASSERT_LOG(cond)                                              \
  do {                                                                   \
    if (!(cond)) ::kxlog::assertion_logged(__FILE__, __LINE__, #cond);   \
  } while (0)
