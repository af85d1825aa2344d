// An advert query as a player's page sends it: a request head naming "getAD/<cid>", perhaps
// the page it comes from ("Referer: ") and whether that page is the file's source page
// ("IsSrc: 1"). Turns received bytes into a request; knows no socket.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct Query_Request {
  static constexpr std::size_t cid_length = 40;  // the CID in hexadecimal

  std::string cid;      // after the first "getAD/" up to the next blank; empty without either
  std::string referer;  // after the first "Referer: " behind the cid up to the next CR
  bool is_source = false;

  bool has_valid_cid() const { return cid.size() == cid_length; }
};

// Whether the received text holds the end of a request head ("\r\n\r\n").
bool query_request_complete(std::string_view received);

// Takes the fields out of a complete request head (and whatever followed it).
Query_Request parse_query_request(std::string_view text);

// Outside text made safe for one log line: control bytes and '\' appear as escapes, so a
// request cannot forge lines of its own in the log.
std::string loggable_text(std::string_view text);
