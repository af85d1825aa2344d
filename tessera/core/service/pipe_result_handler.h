// The result channel to the service thread: a worker (or a listener session) posts a command
// code with an owned parameter; the event loop runs the handler of that code on the service
// thread, so the catalogue and the monitor settings change on that thread only.
//
// Each posted completion carries its own command, so completions and commands cannot fall out
// of step. Posts made before the loop runs are handled once it runs; commands still undelivered
// when the loop ends are never handled.
#pragma once

#include "platform/logging/log.h"
#include "tessera/core/service/advert_config_request.h"
#include "tessera/core/service/result_buffer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class SeedHostApp;

namespace proactor {
class Proactor;
}

// One command of the channel.
struct cmd_para {
  std::int32_t code = 0;
  std::unique_ptr<Result_Buffer> parameter;  // may be null: the handler then does nothing
};

class PipeResultHandler {
 public:
  // Codes of the channel and what their buffers hold.
  static constexpr std::int32_t whole_list_result = 2;   // the updater's new lists
  static constexpr std::int32_t online_peer_count = 3;   // a file's online peer count
  static constexpr std::int32_t add_one_seed_file = 7;   // a SeedFileInfo
  static constexpr std::int32_t del_one_seed_file = 8;   // a SeedFileInfo
  static constexpr std::int32_t config_adv_request = 9;  // an Advert_Config_Request

  using Code_Handler = std::function<void(Result_Buffer&)>;

  // The process-wide channel on the process's event loop, made on first use with the settings
  // of the application object as they are then.
  static PipeResultHandler& instance();

  PipeResultHandler(SeedHostApp& app, proactor::Proactor& loop);
  PipeResultHandler(const PipeResultHandler&) = delete;
  PipeResultHandler& operator=(const PipeResultHandler&) = delete;

  // Any thread. Ownership of the parameter passes to the channel.
  void notify2self(std::int32_t code, std::unique_ptr<Result_Buffer> parameter);

  // The handler of a code (code 9 is the channel's own); set before the loop runs.
  void set_handler(std::int32_t code, Code_Handler handler);
  // The catalogue's part of an advert request for named files (code 9, not the default adverts).
  void set_catalogue_adverts(std::function<void(const Advert_Config_Request&)> apply);

  // Runs the command's handler; on the event-loop thread.
  void complete(cmd_para& command);

  // For the whole-list handler (code 2): seconds between two block-score resets and between
  // two online peer-count queries, as read at construction.
  std::int32_t block_score_reset_interval() const { return block_score_reset_interval_; }
  std::int32_t peer_count_interval() const { return peer_count_interval_; }
  // True, and the time recorded, when the block scores are due to be cleared: the interval is
  // at least a second and has passed since the last reset.
  bool take_block_score_reset(std::int64_t now_ms);

 private:
  KX_CLASS_LOGGER("PipeResultHandler")

  void handle_config_adv_request(Result_Buffer& buffer);

  SeedHostApp& app_;
  proactor::Proactor& loop_;
  std::int32_t block_score_reset_interval_;  // seconds
  std::int32_t peer_count_interval_;         // seconds
  std::int64_t last_block_score_reset_ms_;
  std::map<std::int32_t, Code_Handler> handlers_;
  std::function<void(const Advert_Config_Request&)> catalogue_adverts_;
};
