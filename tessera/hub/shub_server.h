// Shub_Server: the publish service's client of one hub endpoint, with its two requests.
#pragma once

#include "common/hub_client/remote_server.h"

#include <cstdint>
#include <string>

class Shub_Server : public Remote_Server {
 public:
  Shub_Server(const std::string& host, std::uint16_t port, Options options = {},
              proactor::Proactor* proactor = nullptr);

  // Asks the resource hub for the identifiers of the file; the answer comes as the client's
  // events.
  void query_resource(const std::string& cid, std::uint64_t file_size);
  // Registers the file under this server's peer id (from its upload address and port).
  void insert_bcid(const std::string& gcid, const std::string& bcid, const std::string& cid,
                   std::uint64_t file_size);
};
