#include "http_range_adapter.h"

#include <strings.h>

namespace {

// A response head longer than this is refused rather than buffered further.
constexpr std::size_t max_head = 16384;

// The value of a header field (case-insensitive name) in a head, or "" when absent.
std::string_view field(std::string_view head, std::string_view name) {
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end - start);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        ::strncasecmp(line.data(), name.data(), name.size()) == 0) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return value;
    }
    at = end;
  }
  return {};
}

}  // namespace

std::string Http_Range_Adapter::request(const Target_File& file, std::uint64_t position, std::uint64_t length) const {
  return "GET " + file.url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + std::to_string(position) + "-" +
         std::to_string(position + length - 1) + "\r\n\r\n";
}

Response_Head Http_Range_Adapter::check_data_head(std::string_view buffered, const Target_File& file,
                                                  std::uint64_t position, std::uint64_t length) const {
  const std::size_t end = buffered.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (buffered.size() > max_head) return refused("response head over " + std::to_string(max_head) + " bytes");
    return {};
  }
  const std::string_view head = buffered.substr(0, end + 2);
  if (head.substr(0, 13) != "HTTP/1.1 206 ") return refused("status line " + std::string(head.substr(0, head.find('\r'))));
  const std::string range = "bytes " + std::to_string(position) + "-" + std::to_string(position + length - 1) + "/" +
                            std::to_string(file.size);
  if (field(head, "Content-Range") != range) return refused("Content-Range " + std::string(field(head, "Content-Range")));
  if (field(head, "Content-Length") != std::to_string(length))
    return refused("Content-Length " + std::string(field(head, "Content-Length")));
  return {Response_Head::ok, end + 4, {}};
}
