/*
 * Encodes reports into message chains and passes them to the handler that sends them. A single
 * command is encoded at once by encode_message and handed over with put; a list of files goes over
 * as a Cid_List_Report, which the handler asks for messages as its queue drains. When there is no
 * sender, either kind is logged and dropped.
 */
#include "tessera/hub/stat_report_imp.h"

#include "platform/logging/log.h"
#include "tessera/hub/cid_list_report.h"
#include "tessera/hub/ping_command.h"
#include "tessera/hub/stat_report_handler.h"

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>

namespace {

log4cplus::Logger& stat_report_imp_logger() {
  static log4cplus::Logger l = kxlog::get("Stat_Report_Imp");
  return l;
}

// The 16-byte header leaves 8 bytes of its block unused.
constexpr std::size_t header_room = 24;
constexpr std::size_t body_slack = 8;

struct Release {
  void operator()(ACE_Message_Block* mb) const { mb->release(); }
};
using Block = std::unique_ptr<ACE_Message_Block, Release>;

std::uint32_t now_seconds() { return static_cast<std::uint32_t>(std::time(nullptr)); }

}  // namespace

Stat_Report_Imp::Stat_Report_Imp(SeedHostApp& app, Stat_Report_Handler* handler) : app_(app), handler_(handler) {}

// Looked up at each report, so an object built before the process-wide handler exists uses it once
// it does. May be null.
Stat_Report_Handler* Stat_Report_Imp::handler() const { return handler_ ? handler_ : Stat_Report_Handler::instance(); }

ACE_Message_Block* Stat_Report_Imp::encode_message(Report_Command& command, std::uint32_t time) {
  // The dump covers the whole message, so it is built only when it will be logged.
  if (stat_report_imp_logger().isEnabledFor(log4cplus::DEBUG_LOG_LEVEL)) {
    std::string text;
    command.to_string(text);
    KX_LOG_DEBUG(stat_report_imp_logger(), "report_command. desc=" << text);
  }
  // nothrow covers the block objects only. A data buffer that could not be allocated shows up as
  // missing space, which is why the space is tested as well.
  Block header(new (std::nothrow) ACE_Message_Block(header_room));
  Block body(new (std::nothrow) ACE_Message_Block(command.body_length() + body_slack));
  if (!header || !body || header->space() < header_room || body->space() < command.body_length() + body_slack) {
    errno = ENOMEM;
    KX_LOG_WARN(stat_report_imp_logger(), "no memory for a statistics message; it is not sent");
    return nullptr;
  }
  if (command.encode(header.get(), body.get(), time) != 0) {
    KX_LOG_WARN(stat_report_imp_logger(), "statistics message cannot be encoded; it is not sent");
    return nullptr;
  }
  // The header now owns the body, so one release of the returned block frees both.
  header->cont(body.release());
  return header.release();
}

void Stat_Report_Imp::report_command(Report_Command& command) {
  ACE_Message_Block* message = encode_message(command, now_seconds());
  if (!message) return;
  Stat_Report_Handler* sender = handler();
  if (!sender) {
    message->release();
    KX_LOG_WARN(stat_report_imp_logger(), "no statistics sender; the message is dropped");
    return;
  }
  // put owns the message even when it refuses it, so it must not be released here.
  if (sender->put(message) != 0) {
    KX_LOG_WARN(stat_report_imp_logger(), "statistics queue is full (" << sender->queued_bytes() << " bytes); the message is dropped");
  }
}

void Stat_Report_Imp::ping() {
  KX_LOG_DEBUG(stat_report_imp_logger(), "ping.");
  Ping_Command ping(app_);
  report_command(ping);
}

void Stat_Report_Imp::report_cid_list(std::vector<Cid_List_Entry> entries) {
  KX_LOG_DEBUG(stat_report_imp_logger(), "report cid list, cids.size=" << entries.size());
  // Returning early also keeps an empty list from replacing a report that is still pending.
  if (entries.empty()) return;
  Stat_Report_Handler* sender = handler();
  if (!sender) {
    KX_LOG_WARN(stat_report_imp_logger(), "no statistics sender; the report of " << entries.size() << " files is dropped");
    return;
  }
  sender->put_source(std::make_unique<Cid_List_Report>(app_, std::move(entries), now_seconds()));
}
