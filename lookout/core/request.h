// Request: one job for the console's command worker: a request id, the parameters the poster
// wrote with a protocol_cmd_ostream, and the completion fired with 0 (success) or 1 (failure).
#pragma once

#include "lookout/core/cpp_event.h"
#include "lookout/core/protocol_cmd_stream.h"

#include <cstdint>
#include <vector>

// The parameter bytes of a request, sized by the poster beforehand.
class ParamBuffer {
 public:
  explicit ParamBuffer(std::uint32_t size) : data_(size) {}
  std::uint8_t* data() { return data_.empty() ? nullptr : data_.data(); }
  const std::uint8_t* data() const { return data_.empty() ? nullptr : data_.data(); }
  std::uint32_t size() const { return static_cast<std::uint32_t>(data_.size()); }

  protocol_cmd_ostream writer() { return protocol_cmd_ostream(data(), size()); }
  protocol_cmd_istream reader() const { return protocol_cmd_istream(data(), size()); }

 private:
  std::vector<std::uint8_t> data_;
};

struct Request {
  Request(std::uint32_t request_id, std::uint32_t param_size) : id(request_id), param(param_size) {}

  std::uint32_t id;
  ParamBuffer param;
  CppEvent::event completion;
};
