// Advert_Query_Handler: turns an advert query into the answer a player's page gets: an HTTP
// reply whose body is a JavaScript object named after this server's upload address and port,
// holding the program version and either the file's adverts (Auth "0") or a refusal code.
// Knows no socket; runs on the event-loop thread.
#pragma once

#include "platform/logging/log.h"
#include "tessera/listeners/published_file_lookup.h"
#include "tessera/listeners/query_request.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class SeedHostApp;

// What the answers are made from.
struct Query_Context {
  const SeedHostApp& app;  // upload address and port, trusted domains, IP filter, default adverts
  std::string version;     // the program's version, sent as Ver
  const Published_File_Lookup& files;
  // Counts one referral of the page for the file; must never wait (it runs on the event loop).
  std::function<void(const std::string& referer, const Published_File& file)> record_referral;

  // The service's own: the program's version, referrals to the process-wide referral statistics.
  static Query_Context for_service(const SeedHostApp& app, const Published_File_Lookup& files);
};

class Advert_Query_Handler {
 public:
  // Room for the body and for the whole answer, each with a terminating NUL: a player's page
  // reads the answer with these sizes in mind.
  static constexpr std::size_t body_capacity = 8092;
  static constexpr std::size_t answer_capacity = 8192;

  explicit Advert_Query_Handler(Query_Context& context) : context_(context) {}

  // The answer to a request with a 40-character cid from the peer address (network byte
  // order; none when it could not be read, which no range or default can allow). None when
  // the answer would not fit its buffers: the connection then ends without one. The referral
  // is counted only for an answered source request from a trusted page and allowed address.
  std::optional<std::string> handle_query_request(const Query_Request& request,
                                                  std::optional<std::uint32_t> peer_address);

 private:
  KX_CLASS_LOGGER("QuerySessionHandler")

  std::optional<Published_File> find_file(const std::string& cid) const;

  Query_Context& context_;
};
