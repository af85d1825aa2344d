// Http_Range_Adapter: HTTP/1.1 keep-alive GETs with a Range header, each answered by
// "206 Partial Content" with the matching Content-Range and Content-Length.
#pragma once

#include "protocol_adapter.h"

class Http_Range_Adapter : public Protocol_Adapter {
 public:
  std::string greeting(const Target_File&) const override { return {}; }
  int greeting_answers() const override { return 0; }
  Response_Head check_greeting_answer(std::string_view, int, const Target_File&) const override { return {}; }
  std::string request(const Target_File& file, std::uint64_t position, std::uint64_t length) const override;
  Response_Head check_data_head(std::string_view buffered, const Target_File& file, std::uint64_t position,
                                std::uint64_t length) const override;
};
