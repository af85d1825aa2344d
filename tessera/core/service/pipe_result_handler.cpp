/*
 * Carries results from other threads to the event loop. A post wraps the code and its parameter in
 * a completion that owns both; when the loop runs it, the channel picks the handler by code and
 * then frees the parameter. Code 9 is handled here: default adverts go into the monitor settings,
 * adverts for named files to the catalogue's callback. The handler map has no lock, so handlers
 * must be in place before the loop runs.
 */
#include "tessera/core/service/pipe_result_handler.h"

#include "platform/proactor/completion.h"
#include "platform/proactor/proactor.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/core/time_helpers.h"

#include <algorithm>
#include <limits>

namespace {

// A setting in minutes as seconds; a count of minutes too large for 32 bits of seconds is
// capped rather than wrapped.
std::int32_t minutes_setting_in_seconds(const SeedHostApp& app, const char* key, int default_minutes) {
  // Multiplied in 64 bits: 240 minutes give 14400 seconds, while 35791395 minutes give 2147483700,
  // above the 32-bit maximum, and are capped at 2147483647.
  std::int64_t seconds = std::int64_t{app.get_int(key, default_minutes)} * 60;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The posted completion: it owns its command until the loop has run it.
class AsynResultHandler : public proactor::Completion {
 public:
  KX_CLASS_LOGGER("PipeResultHandler")

  AsynResultHandler(PipeResultHandler& channel, cmd_para command)
      : channel_(channel), command_(std::move(command)) {}

  void complete() override {
    KX_LOG_DEBUG(class_logger(), "AsynResultHandler complete......... ");
    channel_.complete(command_);
  }

 private:
  PipeResultHandler& channel_;
  cmd_para command_;
};

}  // namespace

PipeResultHandler& PipeResultHandler::instance() {
  // Built on the first call, so the two intervals are fixed by the configuration loaded at that
  // moment.
  static PipeResultHandler channel(SeedHostApp::instance(), *proactor::Proactor::instance());
  return channel;
}

PipeResultHandler::PipeResultHandler(SeedHostApp& app, proactor::Proactor& loop)
    : app_(app),
      loop_(loop),
      block_score_reset_interval_(
          minutes_setting_in_seconds(app, "seedhost.upload.policy.reset.block.score.interval.minutes", 240)),
      peer_count_interval_(minutes_setting_in_seconds(app, "seedhost.query.online.peerrc.count.interval.minutes", 30)),
      last_block_score_reset_ms_(now_ms()) {}

void PipeResultHandler::notify2self(std::int32_t code, std::unique_ptr<Result_Buffer> parameter) {
  KX_LOG_DEBUG(class_logger(), "notify2self entering......... ");
  cmd_para command{code, std::move(parameter)};
  // The completion takes the command over before the post is tried, so a failed post destroys the
  // parameter with it and the caller cannot try again with the same one.
  if (loop_.post_completion(std::make_unique<AsynResultHandler>(*this, std::move(command))) != 0)
    KX_LOG_ERROR(class_logger(), "notify2self: posting the result of code " << code << " failed; it is dropped");
}

void PipeResultHandler::set_handler(std::int32_t code, Code_Handler handler) { handlers_[code] = std::move(handler); }

void PipeResultHandler::set_catalogue_adverts(std::function<void(const Advert_Config_Request&)> apply) {
  catalogue_adverts_ = std::move(apply);
}

void PipeResultHandler::complete(cmd_para& command) {
  KX_LOG_DEBUG(class_logger(), "complete entering......... ");
  if (command.parameter) {
    // Tested before the map, so a handler set for this code would not be called.
    if (command.code == config_adv_request) {
      handle_config_adv_request(*command.parameter);
    } else {
      auto handler = handlers_.find(command.code);
      // A code without a handler, or with an empty one, is ignored; calling an empty std::function
      // would throw.
      if (handler != handlers_.end() && handler->second) handler->second(*command.parameter);
    }
  }
  // Frees the parameter as soon as the handler returns, so a handler must not keep a reference
  // into it.
  command.parameter.reset();
  KX_LOG_DEBUG(class_logger(), "complete  return!");
}

bool PipeResultHandler::take_block_score_reset(std::int64_t now_ms) {
  // An interval of zero or less turns the periodic reset off.
  if (block_score_reset_interval_ < 1) return false;
  // The product is taken in 64 bits, since an interval above 2147483 seconds would overflow 32
  // bits of milliseconds. The default 14400 seconds becomes 14400000.
  if (now_ms - last_block_score_reset_ms_ < static_cast<std::int64_t>(block_score_reset_interval_) * 1000) return false;
  // The next interval counts from this call, not from the moment the reset fell due, so a late
  // call does not lead to several resets in a row.
  last_block_score_reset_ms_ = now_ms;
  return true;
}

void PipeResultHandler::handle_config_adv_request(Result_Buffer& buffer) {
  KX_LOG_INFO(class_logger(), "handle_config_adv_request()");
  const Advert_Config_Request* request = buffer.get<Advert_Config_Request>();
  if (request == nullptr) return;
  if (request->m_is_default != 0) {
    // The console was told the change took: a line break, which the settings store refuses,
    // becomes a space as it does in a file's own advert record.
    const std::pair<const char*, const std::string*> defaults[] = {
        {"seedhost.advconfig.default.buffer", &request->buffer_adv},
        {"seedhost.advconfig.default.pause", &request->pause_adv},
        {"seedhost.advconfig.default.running", &request->running_adv},
        {"seedhost.advconfig.default.text", &request->text_adv}};
    for (const auto& [key, text] : defaults) {
      std::string value = *text;
      for (char& c : value) {
        if (c == '\n' || c == '\r') c = ' ';
      }
      // The four texts are stored one by one; a refusal is logged and the remaining ones are still
      // tried.
      if (!app_.set_monitor_string(key, value.c_str())) {
        KX_LOG_WARN(class_logger(), "default advert " << key << " was not stored");
      }
    }
  } else if (catalogue_adverts_) {
    catalogue_adverts_(*request);
  }
}
