/*
 * Keeps two independent registration pipelines, one per hub, and feeds each from its own queues.
 * report_res() checks a record and copies it to both hubs; process() moves one record into
 * `current` and sends it, and the client's completion or I/O error settles that record. `current`
 * doubles as the busy mark, so it must be cleared before the next process() call can start
 * anything. The repeating timer lets failed records be tried again.
 */
#include "tessera/hub/resource_report_handler.h"

#include "platform/proactor/proactor.h"
#include "tessera/core/id_helpers.h"
#include "common/nlib/gid_table.h"
#include "tessera/core/seed_host_app.h"
#include "common/hub_client/remote_server_event.h"
#include "tessera/hub/hub_settings.h"
#include "tessera/hub/insert_bcid_command.h"

namespace {

// The single slot that instance() fills and close() empties. After close(), another instance()
// call builds a new handler with freshly read settings.
std::unique_ptr<Resource_Report_Handler>& process_handler() {
  static std::unique_ptr<Resource_Report_Handler> handler;
  return handler;
}

}  // namespace

// The struct's own defaults serve as fallbacks for the host names. retry_interval is not read from
// the application and keeps its 60 seconds.
Resource_Report_Handler::Settings Resource_Report_Handler::Settings::from(const SeedHostApp& app) {
  Settings s;
  s.tel_host = app.get_string("seedhost.hub.tel.host", s.tel_host.c_str());
  s.tel_port = hub_port_setting(app, "seedhost.hub.tel.port");
  s.cnc_host = app.get_string("seedhost.hub.cnc.host", s.cnc_host.c_str());
  s.cnc_port = hub_port_setting(app, "seedhost.hub.cnc.port");
  s.command_timeout = hub_command_timeout(app);
  return s;
}

Resource_Report_Handler* Resource_Report_Handler::instance() {
  auto& handler = process_handler();
  if (!handler) {
    handler = std::make_unique<Resource_Report_Handler>(Settings::from(SeedHostApp::instance()));
  }
  return handler.get();
}

void Resource_Report_Handler::close() { process_handler().reset(); }

Resource_Report_Handler::Resource_Report_Handler(const Settings& settings, proactor::Proactor* proactor)
    : proactor::Handler(proactor) {
  Remote_Server::Options options;
  options.command_timeout = settings.command_timeout;
  tel_.name = "tel";
  tel_.server = std::make_unique<Shub_Server>(settings.tel_host, settings.tel_port, options, proactor);
  cnc_.name = "cnc";
  cnc_.server = std::make_unique<Shub_Server>(settings.cnc_host, settings.cnc_port, options, proactor);
  // A null proactor means the process-wide loop. One timer serves both hubs, so their failed
  // queues are released by the same tick.
  proactor::Proactor* loop = proactor != nullptr ? proactor : proactor::Proactor::instance();
  loop->schedule_repeating_timer(*this, nullptr, settings.retry_interval);
  for (Hub* hub : {&tel_, &cnc_}) {
    hub->server->add_event_listener(NLib::RSE::complete, this);
    hub->server->add_event_listener(NLib::RSE::io_error, this);
  }
}

// Timers and completions of a destroyed handler are dropped by the loop, so only the listeners
// need removing before the clients go.
Resource_Report_Handler::~Resource_Report_Handler() {
  for (Hub* hub : {&tel_, &cnc_}) {
    hub->server->remove_event_listener(NLib::RSE::complete, this);
    hub->server->remove_event_listener(NLib::RSE::io_error, this);
  }
}

bool Resource_Report_Handler::report(const std::string& gcid, const std::string& bcid,
                                     const std::string& cid, std::uint64_t file_size, bool priority) {
  return report_res(Res{gcid, bcid, cid, file_size}, priority);
}

bool Resource_Report_Handler::report_res(const Res& res, bool priority) {
  // The gcid length check also protects the busy mark: process() takes an empty `current.gcid` to
  // mean that no request is in flight, so a record without a gcid must not reach a queue.
  if (res.gcid.size() != MAX_CID_LEN || res.cid.size() != MAX_CID_LEN || res.bcid.empty() ||
      res.file_size == 0) {
    KX_LOG_WARN(class_logger(), "report res refused. cid=" << cid_to_hex(res.cid)
                                    << " cid.len=" << res.cid.size() << " gcid.len=" << res.gcid.size()
                                    << " bcid.len=" << res.bcid.size() << " size=" << res.file_size);
    return false;
  }
  KX_LOG_INFO(class_logger(), "report res. cid=" << cid_to_hex(res.cid) << " priority=" << priority);
  // Each hub gets its own copy, so one hub can accept the file while the other still holds it as
  // queued or failed.
  push(tel_, res, priority);
  push(cnc_, res, priority);
  return true;
}

void Resource_Report_Handler::push(Hub& hub, const Res& res, bool priority) {
  (priority ? hub.priority : hub.normal).push_back(res);
  process(hub);
}

void Resource_Report_Handler::process(Hub& hub) {
  // A busy hub is left alone; the record just queued is picked up when on_complete() calls
  // process() again, or by a later tick or push.
  if (!hub.current.gcid.empty()) {
    KX_LOG_DEBUG(class_logger(), "already process a " << hub.name << " res.");
    return;
  }
  std::deque<Res>* queue = nullptr;
  if (!hub.priority.empty()) {
    queue = &hub.priority;
  } else if (!hub.normal.empty()) {
    queue = &hub.normal;
  } else if (!hub.failed.empty() && !hub.failed_resting) {
    queue = &hub.failed;
  }
  if (queue == nullptr) {
    if (hub.failed.empty()) {
      KX_LOG_INFO(class_logger(), "all " << hub.name << " process complete.");
    } else {
      KX_LOG_DEBUG(class_logger(), hub.name << " failed res wait for the retry. failed.size="
                                            << hub.failed.size());
    }
    return;
  }
  // `current` is filled before the request is issued, so a process() call made while insert_bcid()
  // runs would already find the hub busy.
  hub.current = queue->front();
  queue->pop_front();
  const char* which = queue == &hub.priority ? " priority res. priority.size="
                      : queue == &hub.normal ? " res. size="
                                             : " failed res. failed.size=";
  KX_LOG_DEBUG(class_logger(), "process a " << hub.name << which << queue->size());
  KX_LOG_INFO(class_logger(), "process " << hub.name << " res. cid=" << cid_to_hex(hub.current.cid));
  hub.server->insert_bcid(hub.current.gcid, hub.current.bcid, hub.current.cid, hub.current.file_size);
}

// Frees the hub for its next record and puts the failed queue to rest. Say it holds A, B, C when a
// tick comes: A is sent, and if accepted B follows at once. If B is refused, the queue becomes C,
// B and C waits for the next tick.
void Resource_Report_Handler::fail_current(Hub& hub) {
  hub.failed.push_back(hub.current);
  hub.current = Res{};
  hub.failed_resting = true;
}

void Resource_Report_Handler::on_event(NLib::Event* e) { translate_event(e); }

void Resource_Report_Handler::on_complete(Remote_Server_Event* e) {
  Hub* hub = hub_of(e->server());
  KX_ASSERT(hub != nullptr);
  // A response that did not decode keeps its result 0: a failure like a refusal.
  auto* resp = dynamic_cast<Insert_Bcid_Resp_Command*>(e->respond());
  int succeed = resp != nullptr ? resp->result() : 0;
  // Taken now because the record is cleared before the warning below is logged.
  std::string cid = cid_to_hex(hub->current.cid);
  KX_LOG_INFO(class_logger(), "process " << hub->name << " complete. cid=" << cid << " succeed=" << succeed);
  if (succeed != 0) {
    hub->current = Res{};
  } else {
    fail_current(*hub);
    KX_LOG_WARN(class_logger(), "report " << hub->name << " failed. cid=" << cid
                                          << " failed.size=" << hub->failed.size());
  }
  // Runs after success and refusal alike. Following a refusal the failed queue is resting, so only
  // priority and normal records can start here.
  process(*hub);
}

void Resource_Report_Handler::on_io_error(Remote_Server_Event* e) {
  Hub* hub = hub_of(e->server());
  KX_ASSERT(hub != nullptr);
  std::string cid = cid_to_hex(hub->current.cid);
  // No process() call follows, unlike in on_complete(): the next record starts with a tick or a
  // push, so a hub that cannot be reached does not burn through its whole queue.
  fail_current(*hub);
  KX_LOG_WARN(class_logger(), "report " << hub->name << " failed because of io error. err="
                                        << e->error_code() << " cid=" << cid
                                        << " failed.size=" << hub->failed.size());
}

void Resource_Report_Handler::handle_time_out(const ACE_Time_Value&, const void*) {
  for (Hub* hub : {&tel_, &cnc_}) {
    // Cleared even when the hub is busy. process() then returns at once, but the failed queue may
    // be taken once the current record is accepted and the other two queues are empty.
    hub->failed_resting = false;
    process(*hub);
  }
}

// Tells the hubs apart by the address of their client object, since both clients send their events
// to the same listener.
Resource_Report_Handler::Hub* Resource_Report_Handler::hub_of(const Remote_Server& server) {
  if (&server == tel_.server.get()) return &tel_;
  if (&server == cnc_.server.get()) return &cnc_;
  return nullptr;
}
