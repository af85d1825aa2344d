/*
 * Drives the report as a chain of responses: report_rcs stores the list and sends the query, and
 * on_complete sends a chunk for the query's answer and another for each chunk's answer until
 * pending_ is empty. pending_ holds what has not been sent yet, and force_ makes the list go out
 * even when the hub does not ask for it. An I/O error breaks the chain.
 */
#include "conveyor/hub/rera_server_proxy.h"

#include "common/hub_client/remote_server_event.h"
#include "common/nlib/gid_table.h"
#include "conveyor/hub/is_rc_online_command.h"

namespace conveyor {

#define RP_LOG(level, text) KX_LOG_##level(class_logger(), "[" << this << "]" << text)

Rera_Server_Proxy::Rera_Server_Proxy(const std::string& host, std::uint16_t port, ACE_Time_Value deadline,
                                     proactor::Proactor* proactor)
    : server_(host, port, deadline, proactor) {
  RP_LOG(TRACE, "construction. host=" << host);
  // The destructor removes both registrations while server_ still exists, as members are destroyed
  // after its body.
  server_.add_event_listener(NLib::RSE::complete, this);
  server_.add_event_listener(NLib::RSE::io_error, this);
}

Rera_Server_Proxy::~Rera_Server_Proxy() {
  server_.remove_event_listener(NLib::RSE::complete, this);
  server_.remove_event_listener(NLib::RSE::io_error, this);
}

int Rera_Server_Proxy::report_rcs(const std::vector<Published_Resource>& resources, bool force) {
  std::vector<Res> records;
  records.reserve(resources.size());
  for (const Published_Resource& r : resources) records.emplace_back(r.cid, r.file_size, r.gcid);
  return report_rcs(records, force);
}

int Rera_Server_Proxy::report_rcs(const std::vector<Res>& resources, bool force) {
  RP_LOG(INFO, "report rcs to rera. rcs.size=" << resources.size() << " force=" << (force ? 1 : 0));
  // A command already out is not recalled; its response finds pending_ empty and sends nothing
  // more.
  if (resources.empty()) {
    RP_LOG(WARN, "rcs is empty.");
    if (!pending_.empty()) {
      RP_LOG(INFO, "cancel report. size=" << pending_.size());
      pending_.clear();
    }
    force_ = 0;
    return 0;
  }
  if (server_.idle()) {
    // Only ever raised here: a force left by an earlier I/O error also applies to a report that is
    // not forced.
    if (force) force_ = 1;
    pending_ = resources;
    RP_LOG(INFO, "is rc online");
    // The result is not needed, since a command that cannot start also raises the I/O error event,
    // which on_io_error handles.
    server_.is_rc_online();
    return 0;
  }
  RP_LOG(INFO, "already in report state.");
  if (force) {
    RP_LOG(INFO, "force update report list. old.size=" << pending_.size() << " now.size=" << resources.size());
    // A chunk already out has left pending_, so the new list replaces only the unsent records.
    pending_ = resources;
  }
  return 0;
}

// Taking from the back avoids shifting the vector. A list of 23 goes out as 10, 10 and 3 records,
// the first chunk holding the 23rd down to the 14th.
void Rera_Server_Proxy::send_chunk() {
  std::vector<Res> chunk;
  while (!pending_.empty() && chunk.size() < chunk_size) {
    chunk.push_back(std::move(pending_.back()));
    pending_.pop_back();
  }
  // Read before the move, which leaves the chunk's size unspecified for the log.
  std::size_t size = chunk.size();
  server_.report_rc_list(std::move(chunk));
  RP_LOG(INFO, "report rc list. size=" << size << " left=" << pending_.size());
}

void Rera_Server_Proxy::on_complete(Remote_Server_Event* event) {
  RP_LOG(DEBUG, "on command complete. err=" << event->error_code());
  auto* response = dynamic_cast<Rera_Command*>(event->respond());
  if (response == nullptr) return;
  switch (response->command_id()) {
    case Is_Rc_Online_Resp_Command::COMMAND_ID: {
      auto* r = dynamic_cast<Is_Rc_Online_Resp_Command*>(response);
      if (r == nullptr) return;
      RP_LOG(DEBUG, "recv Is_Rc_Online_Resp. result=" << unsigned(r->result())
                                                      << " should_report_rc_list=" << r->should_report_rc_list());
      if (r->result() != 0) {
        RP_LOG(WARN, "Is_Rc_Online failed. err=" << unsigned(r->result()));
        return;
      }
      RP_LOG(INFO, "Is_Rc_Online succeed.");
      if (r->should_report_rc_list() != 0 || force_ != 0) {
        RP_LOG(INFO, "need report rcs. should=" << r->should_report_rc_list() << " force=" << force_);
        if (!pending_.empty()) send_chunk();
      }
      // One answered query uses up the force, whether or not a chunk was sent.
      force_ = 0;
      return;
    }
    case Report_Rc_List_Resp_Command::COMMAND_ID: {
      auto* r = dynamic_cast<Report_Rc_List_Resp_Command*>(response);
      if (r == nullptr) return;
      RP_LOG(DEBUG, "recv Report_Rc_List_Resp. result=" << unsigned(r->result()));
      if (r->result() == 0) {
        RP_LOG(INFO, "Report_Rc_List succeed.");
      } else {
        RP_LOG(WARN, "Report_Rc_List failed. err=" << unsigned(r->result()));
      }
      // A refused chunk is not sent again; the report goes on with the next one. Waiting for each
      // answer keeps one command out at a time.
      if (!pending_.empty()) send_chunk();
      return;
    }
    default:
      return;
  }
}

void Rera_Server_Proxy::on_io_error(Remote_Server_Event* event) {
  RP_LOG(WARN, "on io error, err=" << event->error_code() << " rcs.left=" << pending_.size());
  pending_.clear();
  // Stays set until a query succeeds or an empty list comes, so the next report does not depend on
  // what the hub says it holds.
  force_ = 1;
}

}  // namespace conveyor
