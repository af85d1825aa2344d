// Monitor_Request_Handler: answers each monitor request from the publish service's state. It
// knows no socket: the session hands it the decoded message and itself as the responder.
#pragma once

#include "platform/logging/log.h"
#include "common/c2s/c2s_command.h"
#include "common/c2s/file_op_cmd.h"
#include "tessera/listeners/monitor_services.h"

#include <cstdint>

// Where a handler's answer goes.
class Monitor_Responder {
 public:
  virtual ~Monitor_Responder() = default;
  // Encodes the answer and writes it (or queues it behind the one being written). 0 when that
  // worked, -1 otherwise. The caller keeps the response.
  virtual int send_response(const C2SCommand& response) = 0;
};

class Monitor_Request_Handler {
 public:
  // A handler: the result of send_response, or -1 for a missing message or one of another type
  // id; -1 makes the session close the connection.
  using Handler = int (Monitor_Request_Handler::*)(const C2SCommand* request, Monitor_Responder& out);

  explicit Monitor_Request_Handler(const Monitor_Services& services) : s_(services) {}

  // The handler of a request type id; none for the response types and unknown ids.
  static Handler handler_for(std::uint32_t type_id);

  int handle_scan_dir(const C2SCommand* request, Monitor_Responder& out);
  int handle_get_scan_rate(const C2SCommand* request, Monitor_Responder& out);
  int handle_dir_is_readable(const C2SCommand* request, Monitor_Responder& out);
  int handle_add_pubfile(const C2SCommand* request, Monitor_Responder& out);
  int handle_get_seed_info(const C2SCommand* request, Monitor_Responder& out);
  // Posts a copy to the service thread and answers before the change is applied.
  int handle_config_adv(const C2SCommand* request, Monitor_Responder& out);
  int handle_file_op(const C2SCommand* request, Monitor_Responder& out);
  int handle_config_auth_domain(const C2SCommand* request, Monitor_Responder& out);
  int handle_config_ip_filter(const C2SCommand* request, Monitor_Responder& out);
  int handle_get_server_info(const C2SCommand* request, Monitor_Responder& out);

 private:
  // The handlers' lines belong to the connection they serve.
  KX_CLASS_LOGGER("MonitorClientSession")

  void publish_new_files(const FileOpCmd& request);
  // Applies a cancel, publish or delete to every item; the number of entries changed.
  int apply_to_catalogue(const FileOpCmd& request, int (Monitor_Catalogue::*op)(bool, const std::string&));
  void refresh_file_list(const FileOpCmd& request);

  Monitor_Services s_;
};
