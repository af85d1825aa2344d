/*
 * Works on text alone: finds the end of a request head, cuts the fields out by searching for fixed
 * markers, and escapes text for the log. The searches are case-sensitive, and a missing marker
 * leaves its field at its default instead of reporting an error.
 */
#include "tessera/listeners/query_request.h"

bool query_request_complete(std::string_view received) {
  return received.find("\r\n\r\n") != std::string_view::npos;
}

Query_Request parse_query_request(std::string_view text) {
  Query_Request request;
  // The marker may stand anywhere in the head: "GET /getAD/<cid> HTTP/1.1" is the usual form.
  request.is_source = text.find("IsSrc: 1\r\n") != std::string_view::npos;

  std::size_t start = text.find("getAD/");
  if (start == std::string_view::npos) return request;
  start += 6;
  // In "GET /getAD/AB12 HTTP/1.1" the value starts at 11 and the blank is at 15, giving "AB12";
  // its length is left to has_valid_cid().
  std::size_t blank = text.find(' ', start);
  if (blank == std::string_view::npos) return request;
  request.cid = std::string(text.substr(start, blank - start));

  std::size_t referer = text.find("Referer: ", blank);
  if (referer != std::string_view::npos) {
    referer += 9;
    // Without a CR the referer runs to the end of the text.
    std::size_t end = text.find('\r', referer);
    request.referer = std::string(text.substr(referer, end == std::string_view::npos ? end : end - referer));
  }
  return request;
}

std::string loggable_text(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Plain char may be signed; as unsigned, bytes from 0x80 up do not compare as below 0x20. Byte
    // 0x1B comes out as \x1B.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += digits[byte >> 4];
          out += digits[byte & 0xF];
        } else {
          out += c;  // printable ASCII, and UTF-8 bytes of a page address
        }
    }
  }
  return out;
}
