/*
 * Builds a command object for each kind of hub request and passes it to execute(); the outcome is
 * not returned here but arrives as client events.
 */
#include "tessera/hub/shub_server.h"

#include "tessera/core/peer_identity.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/hub/insert_bcid_command.h"
#include "tessera/hub/query_shub_res_command.h"

Shub_Server::Shub_Server(const std::string& host, std::uint16_t port, Options options,
                         proactor::Proactor* proactor)
    : Remote_Server(host, port, options, proactor) {}

void Shub_Server::query_resource(const std::string& cid, std::uint64_t file_size) {
  execute(std::make_unique<Query_Shub_Res_Command>(1, "", cid, file_size, "", 1, 0, "", 0, 0, 1, 1));
}

// The peer id is computed anew for each request, so a changed upload address or port shows in the
// next registration.
void Shub_Server::insert_bcid(const std::string& gcid, const std::string& bcid,
                              const std::string& cid, std::uint64_t file_size) {
  const SeedHostApp& app = SeedHostApp::instance();
  std::string peer_id =
      get_peer_id(app.get_upload_ip(), static_cast<std::uint16_t>(app.get_upload_port()));
  execute(std::make_unique<Insert_Bcid_Command>(peer_id, gcid, bcid, cid, file_size));
}
