/*
 * Turns queued requests into exchanges with the publish service, service-manager calls and port
 * probes. handle_request picks a handler by id, catches what it throws and fires the completion,
 * so a handler only returns true or false. Handlers that send a command fill it from the request's
 * parameters or the settings store and pass it to exchange, which dials the endpoint, sends one
 * frame and decodes one answer. The endpoint is shared with other threads under its lock, while
 * reachability and port states go to the server_info object.
 */
#include "lookout/core/monitor_cmd_handler.h"

#include "common/c2s/config_adv_cmd.h"
#include "common/c2s/config_auth_domain_cmd.h"
#include "common/c2s/config_ip_filter_cmd.h"
#include "common/config/config_reader.h"
#include "lookout/c2scomand/console_commands.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/c2s_connection.h"
#include "lookout/core/console_utility.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/server_info.h"
#include "lookout/core/service_control.h"

#include <exception>
#include <string>
#include <vector>

namespace {

// The upload and advert ports are probed where the console runs.
constexpr const char* k_local_ip = "127.0.0.1";

// Reads a request's parameters; any failure (a read past the end, an over-long string, a
// missing buffer) fails the request before anything is sent.
template <class Read>
bool read_params(const ParamBuffer& param, Read&& read) {
  // An empty buffer is refused before a reader is made. After a false return the caller's command
  // may be half filled, since `read` writes straight into it; the handlers then return without
  // sending it.
  if (param.size() == 0) return false;
  try {
    protocol_cmd_istream in = param.reader();
    read(in);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void read_path_items(protocol_cmd_istream& in, std::vector<PathItem>& items) {
  // Nothing is reserved for the count: a count of 1000 with two items behind it ends in the
  // exception of the third item's read, which read_params turns into a failed request.
  const std::uint32_t count = in.read_u32();
  for (std::uint32_t i = 0; i < count; ++i) {
    PathItem item;
    item.is_dir = in.read_u8();
    in.read_string(item.path);
    items.push_back(std::move(item));
  }
}

}  // namespace

CMonitorCmdHandler::CMonitorCmdHandler(int timeout_seconds, std::string daemon_service)
    : timeout_seconds_(timeout_seconds), daemon_service_(std::move(daemon_service)) {
  // Known before the thread runs: the publish-progress poller asks for it from the start.
  load_monitor_endpoint();
}

// The thread must end here, while the endpoint, its lock and the consumer still exist and virtual
// calls still reach this class; the base destructor's own stop would come too late for a running
// handler.
CMonitorCmdHandler::~CMonitorCmdHandler() { stop(); }

void CMonitorCmdHandler::load_monitor_endpoint() {
  // Where the publish service listens, from its own settings file.
  const ConfigReader seedhost(app_file("../conf/seedhost.conf"), ConfigReader::console);
  // The file is read before the lock is taken, so threads asking for the endpoint wait for a move
  // at most, not for the disk.
  Monitor_Endpoint endpoint = Monitor_Endpoint::read(seedhost);
  std::lock_guard<std::mutex> hold(endpoint_lock_);
  endpoint_ = std::move(endpoint);
}

Monitor_Endpoint CMonitorCmdHandler::monitor_endpoint() const {
  std::lock_guard<std::mutex> hold(endpoint_lock_);
  return endpoint_;
}

void CMonitorCmdHandler::run() {
  // Picks up settings edited since construction, before the first request is taken. Nothing
  // reloads them later, so an edit made while the worker runs has to wait for the next start.
  load_monitor_endpoint();
  CDoCmdThread::run();
}

void CMonitorCmdHandler::handle_request(Request& request) {
  using Handler = bool (CMonitorCmdHandler::*)(const ParamBuffer&);
  Handler handler = nullptr;
  switch (request.id) {
    case 0: handler = &CMonitorCmdHandler::HandleStartServerCmd; break;
    case 1: handler = &CMonitorCmdHandler::HandleStopServerCmd; break;
    case 3: handler = &CMonitorCmdHandler::HandleConfigAdvCmd; break;
    case 4: handler = &CMonitorCmdHandler::HandleFileOpCmd; break;
    case 5: handler = &CMonitorCmdHandler::HandleConfigAuthDomain; break;
    case 6: handler = &CMonitorCmdHandler::HandleConfigIPFilter; break;
    case 7: handler = &CMonitorCmdHandler::HandleUpdateServerInfo; break;
    case 8: handler = &CMonitorCmdHandler::HandleSyncSeedFileInfo; break;
    case 9: handler = &CMonitorCmdHandler::HandleUpdatePortInfo; break;
    default:
      LOG4CPLUS_FATAL(class_logger(), "bad cmd: " << request.id);
      return;
  }
  // A handler's exception fails its own request; the worker goes on with the queue.
  bool ok = false;
  try {
    ok = (this->*handler)(request.param);
  } catch (const std::exception& e) {
    KX_LOG_ERROR(class_logger(), "request " << request.id << " failed: " << e.what());
  } catch (...) {
    KX_LOG_ERROR(class_logger(), "request " << request.id << " failed by an exception of unknown type");
  }
  // A try of its own keeps a throwing completion from ending the worker's loop or being logged as
  // a failed handler. The event calls its delegates in a plain loop, so one that throws keeps the
  // later ones from being called.
  try {
    request.completion.fire(ok ? 0 : 1);
  } catch (const std::exception& e) {
    KX_LOG_ERROR(class_logger(), "completion of request " << request.id << " threw: " << e.what());
  } catch (...) {
    KX_LOG_ERROR(class_logger(), "completion of request " << request.id << " threw an exception of unknown type");
  }
}

void CMonitorCmdHandler::log_connect_failure(const Monitor_Endpoint& endpoint, int error) const {
  KX_LOG_INFO(class_logger(), "connect " << endpoint.dial_ip() << ":" << endpoint.port << " error. " << error);
}

bool CMonitorCmdHandler::exchange(const C2SCommand& request, C2SCommand& response, std::uint32_t max_answer) {
  // The service closes on a frame above its limit without answering; such a request would
  // otherwise be lost without a trace.
  const std::uint32_t size = request.encoded_size();
  if (size > c2s::k_max_request_frame) {
    KX_LOG_ERROR(class_logger(), "request " << request.name() << " of " << size
                                            << " bytes is above the publish service's frame limit of "
                                            << c2s::k_max_request_frame << " bytes, not sent");
    return false;
  }
  // A stop cuts the connection at any step: closing the console never waits out the time-outs
  // of a publish service that accepts and does not answer, or does not accept.
  C2S_Connection connection(timeout_seconds_, &socket_cut());
  const Monitor_Endpoint endpoint = monitor_endpoint();
  int error = 0;
  if (!connection.connect(endpoint.dial_ip(), endpoint.port, error)) {
    log_connect_failure(endpoint, error);
    server_info().service_unreachable = 1;
    log_if_cut(request);
    return false;
  }
  // The flag records only whether the connection was accepted: it stays 0 when the send, read or
  // decode after it fails.
  server_info().service_unreachable = 0;
  std::vector<std::uint8_t> answer;
  // The answer is read only after a successful send. A frame that arrives but does not decode
  // returns false from here, past the log line for a cut exchange.
  if (connection.send(request) && connection.read_frame(answer, max_answer)) return decode_answer(answer, response);
  log_if_cut(request);
  return false;
}

void CMonitorCmdHandler::log_if_cut(const C2SCommand& request) const {
  if (stop_requested()) KX_LOG_INFO(class_logger(), "the worker stops: " << request.name() << " is cut short");
}

bool CMonitorCmdHandler::probe(const std::string& ip, std::uint16_t port, int& error) {
  C2S_Connection connection(timeout_seconds_, &socket_cut());
  return connection.connect(ip, port, error);
}

Poll_Wait CMonitorCmdHandler::stop_aware_wait() {
  // Closing the console must not wait minutes for a service that is slow to start or stop: the
  // poll ends with the worker, and the service manager goes on with the service without it.
  return [this](std::chrono::milliseconds interval) {
    // An interval that passes without a stop gives false and the polling goes on; true ends it.
    // The lambda holds `this`, so it must not be kept beyond the handler's life.
    if (!wait_stop(interval)) return false;
    KX_LOG_INFO(class_logger(), "the worker stops: " << daemon_service_ << " is no longer waited for");
    return true;
  };
}

bool CMonitorCmdHandler::HandleStartServerCmd(const ParamBuffer&) {
  KX_LOG_INFO(class_logger(), "Handle-----StartServerCmd()");
  return start_service(daemon_service_.c_str(), false, stop_aware_wait());
}

bool CMonitorCmdHandler::HandleStopServerCmd(const ParamBuffer&) {
  KX_LOG_INFO(class_logger(), "Handle-----StopServerCmd()");
  return stop_service(daemon_service_.c_str(), false, stop_aware_wait());
}

bool CMonitorCmdHandler::HandleConfigAdvCmd(const ParamBuffer& param) {
  KX_LOG_INFO(class_logger(), "Handle-----ConfigAdvCmd()");
  ConfigAdvCmd request;
  if (!read_params(param, [&](protocol_cmd_istream& in) {
        request.m_is_default = in.read_u8();
        // With is_default set the parameters carry no list: reading a count here would take bytes
        // of the buffer string and shift the reads after it.
        if (request.m_is_default == 0) read_path_items(in, request.m_items);
        in.read_string(request.m_buf_adv);
        in.read_string(request.m_pause_adv);
        in.read_string(request.m_running_adv);
        in.read_string(request.m_text_adv);
      })) {
    return false;
  }
  // Only default adverts are stored, and they are saved before the exchange, so they stay in the
  // settings even when the service cannot be reached.
  if (request.m_is_default != 0) {
    CMonitorSettings& store = CMonitorSettings::instance();
    store.set_string("seedhost.advconfig.default.buffer", request.m_buf_adv);
    store.set_string("seedhost.advconfig.default.pause", request.m_pause_adv);
    store.set_string("seedhost.advconfig.default.running", request.m_running_adv);
    store.set_string("seedhost.advconfig.default.text", request.m_text_adv);
    store.save();
  }
  ConfigAdvRespCmd response;
  return exchange(request, response, k_max_result_answer);
}

bool CMonitorCmdHandler::HandleFileOpCmd(const ParamBuffer& param) {
  KX_LOG_INFO(class_logger(), "Handle-----FileOpCmd()");
  CmdFileOp request;
  if (!read_params(param, [&](protocol_cmd_istream& in) {
        request.m_op_type = in.read_u8();
        read_path_items(in, request.m_items);
      })) {
    return false;
  }
  for (const PathItem& item : request.m_items) {
    KX_LOG_DEBUG(class_logger(), "DIR:" << (item.is_dir == 1 ? 1 : 0) << ", PATH=" << item.path);
  }
  CmdFileOpResp response;
  if (!exchange(request, response, k_max_result_answer)) {
    KX_LOG_ERROR(class_logger(), "recv CmdFileOpResp failed");
    return false;
  }
  // Success means that an answer came and decoded; its result code goes to the log, not to the
  // completion.
  KX_LOG_INFO(class_logger(), "recv CmdFileOpResp success, result=" << response.m_result);
  return true;
}

bool CMonitorCmdHandler::HandleConfigAuthDomain(const ParamBuffer&) {
  KX_LOG_INFO(class_logger(), "Handle-----ConfigAuthDomain()");
  CMonitorSettings& store = CMonitorSettings::instance();
  const std::string prefix = "seedhost.authdomain.config.";
  ConfigAuthDomainCmd request;
  // The count is of slots, not of valid entries: with 3 slots and
  // "seedhost.authdomain.config.1.valid" at 0, entries 0 and 2 are sent. A missing count reads as
  // 0, and the command still goes out, with an empty list.
  const int count = store.get_int(prefix + "count", 0);
  for (int i = 0; i < count; ++i) {
    const std::string entry = prefix + int_to_string(i);
    if (store.get_int(entry + ".valid", 0) == 0) continue;
    AuthDomainItem item;
    item.type = static_cast<std::uint32_t>(store.get_int(entry + ".type", 0));
    item.domain = store.get_string(entry + ".domain");
    request.m_items.push_back(std::move(item));
  }
  ConfigAuthDomainRespCmd response;
  return exchange(request, response, k_max_result_answer);
}

bool CMonitorCmdHandler::HandleConfigIPFilter(const ParamBuffer&) {
  KX_LOG_INFO(class_logger(), "Handle-----ConfigIPFilter()");
  CMonitorSettings& store = CMonitorSettings::instance();
  const std::string prefix = "seedhost.ipfilter.config.";
  ConfigIPFilterCmd request;
  const int count = store.get_int(prefix + "count", 0);
  for (int i = 0; i < count; ++i) {
    const std::string entry = prefix + int_to_string(i);
    if (store.get_int(entry + ".valid", 0) == 0) continue;
    const int type = store.get_int(entry + ".type", 0);
    const std::string begin = store.get_string(entry + ".beginip");
    const std::string end = store.get_string(entry + ".endip");
    // This pair is no range: its type becomes the command's default type and no item is added;
    // among several such entries the last valid one wins. The test comes before string_to_ip,
    // which would turn the word into all ones.
    if (begin == "default" && end == "default") {
      request.m_default_type = static_cast<std::uint32_t>(type);
      continue;
    }
    IPFilterItem item;
    item.type = static_cast<std::uint32_t>(type);
    item.begin_ip = string_to_ip(begin);
    item.end_ip = string_to_ip(end);
    request.m_items.push_back(item);
  }
  ConfigIPFilterRespCmd response;
  return exchange(request, response, k_max_result_answer);
}

bool CMonitorCmdHandler::HandleUpdateServerInfo(const ParamBuffer&) {
  KX_LOG_INFO(class_logger(), "Handle-----UpdateServerInfo()");
  const Monitor_Endpoint endpoint = monitor_endpoint();
  int error = 0;
  // Connecting is the whole test: no command is sent, so success tells that something accepts on
  // the port, not that it answers.
  if (!probe(endpoint.dial_ip(), endpoint.port, error)) {
    log_connect_failure(endpoint, error);
    server_info().service_unreachable = 1;
    return false;
  }
  server_info().service_unreachable = 0;
  ServerInfo& info = server_info();
  KX_LOG_INFO(class_logger(), "HandleUpdateServerInfo() succ. server addr: "
                                  << info.ServerAddr() << "; _CDNPort:" << info.CDNPort.load()
                                  << "; CDNPortStatus: " << info.CDNPortStatus.load() << "; _AdvPort:"
                                  << info.AdvPort.load() << "; _AdvPortStatus: " << info.AdvPortStatus.load());
  return true;
}

bool CMonitorCmdHandler::HandleSyncSeedFileInfo(const ParamBuffer& param) {
  KX_LOG_INFO(class_logger(), "Handle-----SyncSeedFileInfo()");
  CmdGetSeedInfo request;
  if (!read_params(param, [&](protocol_cmd_istream& in) {
        request.m_is_get_all = in.read_u8();
        KX_LOG_INFO(class_logger(), "is_get_all=" << static_cast<int>(request.m_is_get_all));
        // A request for everything ends after its first byte, so is_dir and path are neither read
        // nor changed from the command's initial values.
        if (request.m_is_get_all == 0) {
          request.m_is_dir = in.read_u8();
          in.read_string(request.m_str_path);
          KX_LOG_INFO(class_logger(), "is_dir=" << static_cast<int>(request.m_is_dir) << ", path=" << request.m_str_path);
        }
      })) {
    return false;
  }
  // Decoded into a fresh answer: a failed read or decode hands nothing on.
  CmdGetSeedResp response;
  if (!exchange(request, response, k_max_seed_answer)) return false;
  // The consumer runs on the worker thread and before handle_request fires the completion, so a
  // completion finds the data already handed over. It gets a reference to a local answer, which it
  // must not keep after the call.
  if (response.m_result == 0 && seed_info_consumer_) seed_info_consumer_(response);
  return true;
}

bool CMonitorCmdHandler::HandleUpdatePortInfo(const ParamBuffer&) {
  KX_LOG_INFO(class_logger(), "Handle-----UpdatePortInfo()");
  ServerInfo& info = server_info();
  int error = 0;
  const auto cdn_port = static_cast<std::uint16_t>(info.CDNPort.load());
  // The second probe runs even when this one fails, so both states are fresh after the request.
  if (probe(k_local_ip, cdn_port, error)) {
    info.CDNPortStatus = 0;
  } else {
    KX_LOG_INFO(class_logger(), "connect dt port " << cdn_port << " error." << error);
    info.CDNPortStatus = 1;
  }
  const auto adv_port = static_cast<std::uint16_t>(info.AdvPort.load());
  if (probe(k_local_ip, adv_port, error)) {
    info.AdvPortStatus = 0;
  } else {
    KX_LOG_INFO(class_logger(), "connect adv port " << adv_port << " error." << error);
    info.AdvPortStatus = 1;
  }
  // If CDNPort accepts and AdvPort refuses, the states are 0 and 1, the handler returns false and
  // the completion gets 1.
  return info.CDNPortStatus == 0 && info.AdvPortStatus == 0;
}
