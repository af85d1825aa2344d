// Collects what the calling thread writes to the ACE log while the object lives (the ACE log
// keeps its output per thread), instead of standard error.
#pragma once

#include <ace/Log_Msg.h>

#include <sstream>
#include <string>

namespace kxtest {

class Captured_Ace_Log {
 public:
  Captured_Ace_Log() : former_stream_(ACE_LOG_MSG->msg_ostream()), former_flags_(ACE_LOG_MSG->flags()) {
    ACE_LOG_MSG->msg_ostream(&text_, false);
    ACE_LOG_MSG->clr_flags(ACE_Log_Msg::STDERR);
    ACE_LOG_MSG->set_flags(ACE_Log_Msg::OSTREAM);
  }
  ~Captured_Ace_Log() {
    ACE_LOG_MSG->msg_ostream(former_stream_, false);
    ACE_LOG_MSG->clr_flags(ACE_LOG_MSG->flags());
    ACE_LOG_MSG->set_flags(former_flags_);
  }
  Captured_Ace_Log(const Captured_Ace_Log&) = delete;
  Captured_Ace_Log& operator=(const Captured_Ace_Log&) = delete;

  std::string text() const { return text_.str(); }
  bool has(const std::string& part) const { return text().find(part) != std::string::npos; }
  void clear() { text_.str({}); }

 private:
  std::ostringstream text_;
  ACE_OSTREAM_TYPE* former_stream_;
  unsigned long former_flags_;
};

}  // namespace kxtest
