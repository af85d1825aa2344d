// Hands a request with its parameter bytes to the console's command worker; the future gets
// the completion's result.
#pragma once

#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/request.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <vector>

namespace kxtest {

inline std::future<int> post_request(CMonitorCmdHandler& worker, std::uint32_t id,
                                     const std::vector<std::uint8_t>& params = {}) {
  auto request = std::make_unique<Request>(id, static_cast<std::uint32_t>(params.size()));
  std::copy(params.begin(), params.end(), request->param.data());
  auto done = std::make_shared<std::promise<int>>();
  request->completion.add([done](int result) { done->set_value(result); });
  std::future<int> result = done->get_future();
  worker.push(std::move(request));
  return result;
}

}  // namespace kxtest
