// Protocol_Adapter: what the load driver needs of a server's protocol: the bytes that open a
// connection, the bytes of one range request, and the check of a response's head. The driver
// moves the bytes and checks the data itself.
#pragma once

#include "target_files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

struct Response_Head {
  enum Status { incomplete, ok, bad } status = incomplete;
  std::size_t head_bytes = 0;  // bytes of the head, the data follows them
  std::string problem;         // for bad
};

// The head of a response that is not what was asked for.
inline Response_Head refused(std::string problem) { return {Response_Head::bad, 0, std::move(problem)}; }

class Protocol_Adapter {
 public:
  virtual ~Protocol_Adapter() = default;
  // Sent once after connecting, before the first request.
  virtual std::string greeting(const Target_File& file) const = 0;
  // Responses to the greeting that carry no file data, each checked by check_greeting_answer.
  virtual int greeting_answers() const = 0;
  virtual Response_Head check_greeting_answer(std::string_view buffered, int index, const Target_File& file) const = 0;
  virtual std::string request(const Target_File& file, std::uint64_t position, std::uint64_t length) const = 0;
  // The head of the answer to request(file, position, length), whose length of data must be
  // exactly `length`.
  virtual Response_Head check_data_head(std::string_view buffered, const Target_File& file, std::uint64_t position,
                                        std::uint64_t length) const = 0;
};
