/*
 * Forwards a query to the hub client and turns the client's complete or io_error event into a
 * gcid_query_result notification. Registration subscribes to both events and has to come before
 * the first query, or the outcome would go unheard. A complete answer is sorted by its content:
 * only one with whole identifiers, a size and lengths within the limits reaches the BCID cache and
 * travels as a body.
 */
#include "tessera/resource_query/shub_proxy.h"

#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/file_vo.h"
#include "tessera/core/id_helpers.h"
#include "common/nlib/gid_manager.h"
#include "common/nlib/gid_table.h"
#include "tessera/core/seed_host_app.h"
#include "common/hub_client/remote_server_event.h"
#include "tessera/hub/hub_settings.h"
#include "tessera/hub/query_shub_res_command.h"

#include <algorithm>

namespace {

Remote_Server::Options client_options(const Shub_Proxy::Settings& settings) {
  Remote_Server::Options options;
  // Only the deadline is set; the other options keep the client's defaults.
  options.command_timeout = settings.command_timeout;
  return options;
}

}  // namespace

Shub_Proxy::Settings Shub_Proxy::Settings::from(const SeedHostApp& app) {
  Settings s;
  s.host = app.get_string("seedhost.hub.resource.host", s.host.c_str());
  s.port = hub_port_setting(app, "seedhost.hub.resource.port");
  s.command_timeout = hub_command_timeout(app);
  return s;
}

Shub_Proxy::Shub_Proxy(const Settings& settings, proactor::Proactor* proactor)
    : PureMVC::Proxy(NLib::GIDS::shub_proxy),
      server_(settings.host, settings.port, client_options(settings), proactor) {}

Shub_Proxy::~Shub_Proxy() = default;

void Shub_Proxy::query_resource(Query_Request request) {
  server_.query_resource(request.first, request.second);
}

void Shub_Proxy::on_register() {
  KX_LOG_DEBUG(class_logger(), "register.");
  // Both events are needed: a query that ended in the one not listened to would produce no
  // notification, and the publish mediator would stay busy.
  server_.add_event_listener(NLib::RSE::complete, this);
  server_.add_event_listener(NLib::RSE::io_error, this);
}

void Shub_Proxy::on_remove() {
  server_.remove_event_listener(NLib::RSE::complete, this);
  server_.remove_event_listener(NLib::RSE::io_error, this);
  KX_LOG_DEBUG(class_logger(), "remove.");
}

void Shub_Proxy::on_event(NLib::Event* e) {
  KX_ASSERT(e != NULL);
  KX_LOG_INFO(class_logger(), "on event, id=" << NLib::GID_Manager::instance().name_of(e->get_id()));
  translate_event(e);
}

void Shub_Proxy::on_complete(Remote_Server_Event* e) {
  // A response that did not decode is judged by what it holds, like any other.
  KX_LOG_INFO(class_logger(), "on complete, err=" << e->error_code());
  KX_ASSERT(e->respond() != NULL);
  auto* resp = dynamic_cast<Query_Shub_Res_Command_Resp*>(e->respond());
  KX_ASSERT(resp != NULL);

  KX_LOG_INFO(class_logger(), "before send_notification");
  // Tested first, so that an unknown file is not warned about as an incomplete answer.
  if (resp->gcid().empty()) {
    // The hub does not know the file.
    KX_LOG_INFO(class_logger(), "before send_notification2");
    send_notification(NLib::GIDS::gcid_query_result);
    KX_LOG_INFO(class_logger(), "after send_notification");
  } else {
    KX_LOG_INFO(class_logger(), "resp->bcid().size()=" << resp->bcid().size() << ",resp->gcid().size()="
                                                       << resp->gcid().size() << ".resp->file_size()="
                                                       << resp->file_size());
    // The lengths are checked before the copying below, because std::copy writes as many bytes as
    // the GCID has without regard to the room in entry.gcid. A BCID string of 2560 bytes still
    // passes, one of 2561 does not.
    if (resp->bcid().size() > max_bcid_length || resp->gcid().size() > max_gcid_length) {
      KX_LOG_INFO(class_logger(), "the bcid or gcid is too long");
      send_notification(NLib::GIDS::gcid_query_result);
    } else if (!resp->has_ids() || resp->file_size() == 0) {
      // The GCID is stored by this CID and size and read back as 20 bytes: an answer without
      // whole identifiers or a size names no file.
      KX_LOG_WARN(class_logger(), "the answer is incomplete. cid.len=" << resp->cid().size()
                                      << " gcid.len=" << resp->gcid().size() << " file_size=" << resp->file_size());
      send_notification(NLib::GIDS::gcid_query_result);
    } else {
      // The cache is filled before the notification goes out, so whoever reacts to it can already
      // find the BCIDs.
      FileUtil::Bcid_Cache_Entry entry;
      std::copy(resp->gcid().begin(), resp->gcid().end(), entry.gcid.begin());
      // Only whole BCIDs count, and a trailing fragment is dropped: with 20-byte ids, 50 bytes
      // give a count of 2 and 40 stored bytes. The length limit keeps the count at 128 or less, so
      // the cast loses nothing.
      entry.bcid_count = static_cast<std::uint32_t>(resp->bcid().size() / id_size);
      entry.bcids.assign(resp->bcid().begin(), resp->bcid().begin() + entry.bcid_count * id_size);
      entry.file_size = resp->file_size();
      // The first answer for a (GCID, size) stays; a later one adds nothing.
      FileUtil::add_bcid_cache_entry(entry);
      // The CID and size are those of the answer, not of the request. The body is a local object,
      // so a receiver must copy whatever it keeps beyond the call.
      File_VO vo(resp->cid(), resp->file_size(), resp->gcid());
      send_notification(NLib::GIDS::gcid_query_result, &vo);
    }
  }
  // The next query may already be under way here, since the publish mediator asks again from
  // within the notification; nothing after the send reads resp.
  KX_LOG_INFO(class_logger(), "finished on complete");
}

// The response is not touched, because only on_complete requires the event to carry one.
void Shub_Proxy::on_io_error(Remote_Server_Event* e) {
  KX_LOG_WARN(class_logger(), "on io error, err=" << e->error_code());
  send_notification(NLib::GIDS::gcid_query_result);
}
