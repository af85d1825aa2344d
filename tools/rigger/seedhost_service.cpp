/*
 * Drives a service through the service manager and tells the operator what went wrong. Each
 * operation clears the last error, opens the manager, then opens or creates the service; a failing
 * step usually ends in a message and a negative code. Start and stop go on to poll the status
 * until the wanted state or a timeout, so they block the calling thread. The codes are numbered
 * per operation: -2 is an unopened service in a stop but a refused deletion in a removal.
 */
#include "tools/rigger/seedhost_service.h"

#include "platform/service/service_manager.h"
#include "tools/rigger/message_box.h"

#include <chrono>
#include <thread>

namespace rigger {

// The values follow the field order of Seedhost_Service. The label is put in front of most message
// texts, while the timeout text is shown alone and so has to be a whole sentence.
const Seedhost_Service seedhost{"ZRSeedHost", "Halvex Accelerate Service", "Halvex发行服务", "Halvex发行服务",
                                "Halvex发行服务启动超时！", true};
const Seedhost_Service seedhost_update{"ZRSeedHostUpdate", "Halvex Accelerate Service Update", "Halvex发行升级服务",
                                       "Halvex发行升级服务", "Halvex发行升级服务启动失败，超时！", false};

namespace {

constexpr const char* caption_install = "安装";
constexpr const char* caption_start = "启动";
constexpr const char* caption_stop = "停止";
constexpr const char* caption_remove = "卸载";

// A start is awaited for 601 polls, a stop for 121, 500 ms apart.
constexpr int start_polls = 601;
constexpr int stop_polls = 121;
constexpr auto poll_interval = std::chrono::milliseconds(500);
// After a stop, the service's process gets a moment to let go of its files.
constexpr auto settle_after_stop = std::chrono::seconds(1);

// The error is noted here, so a caller that gets null only has to choose its message and code.
std::unique_ptr<svc::Service_Manager> open_manager() {
  auto manager = svc::open_sc_manager();
  if (!manager) note_service_error();
  return manager;
}

std::unique_ptr<svc::Service> open(svc::Service_Manager& manager, const Seedhost_Service& service) {
  auto opened = svc::open_service(manager, service.name);
  if (!opened) note_service_error();
  return opened;
}

bool query(svc::Service& service, svc::Service_Status& status) {
  if (svc::query_service_status(service, status)) return true;
  note_service_error();
  return false;
}

}  // namespace

// Returns 0 for a new service and also for one that already exists, so installing twice is no
// failure. The existing service is left as it is: binary_path and the description are not applied
// to it.
int install_service(const Seedhost_Service& service, const char* binary_path) {
  clear_last_error();
  const std::string label = service.label;
  auto manager = open_manager();
  if (!manager) {
    message_box(caption_install, label + "安装失败，打开SCM失败！");
    return -1;
  }
  svc::Service_Config config{service.name, service.display_name, "", binary_path != nullptr ? binary_path : "",
                             svc::SERVICE_AUTO_START};
  auto created = svc::create_service(*manager, config);
  if (!created) {
    note_service_error();
    // The code is read after note_service_error has run, so that function must leave the service
    // manager's last error as it was. The start and stop below depend on the same order.
    switch (svc::get_last_error()) {
      case svc::ERROR_DUPLICATE_SERVICE_NAME:
        message_box(caption_install, label + "安装失败，已经存在相同名字服务！");
        return -2;
      case svc::ERROR_SERVICE_EXISTS:
        message_box(caption_install, label + "已经存在！");
        return 0;
      default:
        message_box(caption_install, label + "安装失败！");
        return -4;
    }
  }
  // A missing description does not undo the install: the error is noted and the result stays 0.
  if (!svc::change_service_description(*created, service.description)) note_service_error();
  return 0;
}

// Returns 0 only when the service is seen running or the manager says that it already is. The
// start request itself merely begins the start, which is why the status is polled afterwards.
int start_service(const Seedhost_Service& service) {
  clear_last_error();
  const std::string label = service.label;
  auto manager = open_manager();
  if (!manager) {
    message_box(caption_start, label + "启动失败，打开SCM失败！");
    return -1;
  }
  auto opened = open(*manager, service);
  if (!opened) {
    message_box(caption_start, label + "启动失败，打开服务失败！");
    return -2;
  }
  if (!svc::start_service(*opened)) {
    note_service_error();
    if (svc::get_last_error() == svc::ERROR_SERVICE_ALREADY_RUNNING) {
      if (service.tells_when_running) message_box(caption_start, label + "正在运行！");
      return 0;
    }
    message_box(caption_start, label + "启动失败！");
    return -3;
  }
  svc::Service_Status status;
  if (!query(*opened, status)) {
    message_box(caption_start, label + "启动失败，查询服务状态失败！");
    return -4;
  }
  // SERVICE_RUNNING alone ends the wait with success; every other state, stopped included, is
  // polled again. The limit is checked before each sleep, so 601 sleeps of 500 ms pass first,
  // about 300 s, before -10 is returned.
  for (int polls = 0; status.current_state != svc::SERVICE_RUNNING; ++polls) {
    if (polls == start_polls) {
      message_box(caption_start, service.start_timeout_text);
      return -10;
    }
    std::this_thread::sleep_for(poll_interval);
    if (!query(*opened, status)) {
      message_box(caption_start, label + "启动失败！");
      return -6;
    }
  }
  return 0;
}

int stop_service(const Seedhost_Service& service, bool message_when_missing) {
  clear_last_error();
  const std::string label = service.label;
  auto manager = open_manager();
  if (!manager) {
    message_box(caption_stop, label + "停止失败，打开SCM失败！");
    return -1;
  }
  auto opened = open(*manager, service);
  if (!opened) {
    if (message_when_missing) message_box(caption_stop, label + "停止失败，打开服务失败！");
    return -2;
  }
  svc::Service_Status status;
  if (!query(*opened, status)) {
    message_box(caption_stop, label + "停止失败，查询服务状态失败！");
    return -3;
  }
  // A service that is stopped or already stopping gets no second stop request; the latter goes
  // straight to the wait. The loop below starts from status as this step leaves it.
  if (status.current_state != svc::SERVICE_STOPPED && status.current_state != svc::SERVICE_STOP_PENDING &&
      !svc::control_service(*opened, svc::SERVICE_CONTROL_STOP, status)) {
    note_service_error();
    message_box(caption_stop, label + "停止失败！");
    return -5;
  }
  // The limit allows 121 sleeps of 500 ms, about 60 s, before -10. A service that was stopped from
  // the outset skips the loop but still gets the settling second.
  for (int polls = 0; status.current_state != svc::SERVICE_STOPPED; ++polls) {
    if (polls == stop_polls) {
      message_box(caption_stop, label + "停止失败，超时！");
      return -10;
    }
    std::this_thread::sleep_for(poll_interval);
    if (!query(*opened, status)) {
      // A service marked for deletion goes from the registry as it stops: it has stopped.
      if (svc::get_last_error() == svc::ERROR_SERVICE_DOES_NOT_EXIST) break;
      message_box(caption_stop, label + "停止失败！");
      return -5;
    }
  }
  std::this_thread::sleep_for(settle_after_stop);
  return 0;
}

// Only deletes the service and does not stop it, so a caller that wants it ended calls
// stop_service first. Any failure to open counts as missing, whatever its cause, and the error
// stays noted even where the result is 0.
int remove_service(const Seedhost_Service& service, Missing_Service missing) {
  clear_last_error();
  const std::string label = service.label;
  auto manager = open_manager();
  if (!manager) {
    message_box(caption_remove, label + "卸载失败，打开SCM失败！");
    return -1;
  }
  auto opened = open(*manager, service);
  if (!opened) {
    if (missing == Missing_Service::success) return 0;
    if (missing == Missing_Service::failure_with_message) message_box(caption_remove, label + "卸载失败，打开服务失败！");
    return -1;
  }
  if (!svc::delete_service(*opened)) {
    note_service_error();
    message_box(caption_remove, label + "卸载失败！");
    return -2;
  }
  return 0;
}

}  // namespace rigger
