/*
 * The thread that opens the log owns its file stream; other threads borrow that stream through
 * Ace_Log_Settings, so the owner must outlive their logging.
 */
#include "common/service_frame/ace_log.h"

#include "platform/service/service_error.h"

#include <ace/Log_Msg.h>

#include <fstream>
#include <memory>

namespace service_frame {

bool open_ace_log(const char* program_name, const std::string& file) {
  auto stream = std::make_unique<std::ofstream>(file, std::ios::out | std::ios::trunc);
  bool opened = stream->is_open();
  ACE_LOG_MSG->open(program_name, ACE_Log_Msg::STDERR | (opened ? ACE_Log_Msg::OSTREAM : 0));
  // The log takes the stream over and deletes it, hence release().
  if (opened) ACE_LOG_MSG->msg_ostream(stream.release(), true);
  return opened;
}

Ace_Log_Settings Ace_Log_Settings::of_this_thread() {
  Ace_Log_Settings settings;
  settings.stream_ = ACE_LOG_MSG->msg_ostream();
  return settings;
}

void Ace_Log_Settings::apply_to_this_thread() const {
  // Passing false leaves deletion to the owning thread; with no stream to share, the calling
  // thread's output is unchanged.
  if (stream_ != nullptr) ACE_LOG_MSG->msg_ostream(stream_, false);
}

void log_last_service_error(const char* what) {
  ACE_ERROR((LM_ERROR, ACE_TEXT("%s: %s\n"), what, svc::last_error_message().c_str()));
}

}  // namespace service_frame
