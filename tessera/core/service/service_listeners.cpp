#include "tessera/core/service/service_listeners.h"

#include "platform/proactor/asynch_acceptor.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/core/service/service_status.h"

#include <netinet/in.h>

#include <climits>

Service_Listeners::Service_Listeners() = default;

Service_Listeners::~Service_Listeners() { close(); }

std::unique_ptr<proactor::Acceptor_Base> Service_Listeners::open_one(
    const Publish_Service_Parts::Acceptor_Factory& factory, const char* what, proactor::Proactor& loop,
    unsigned short port, const std::string& ip, int backlog, int initial_accepts) {
  if (!factory) {
    KX_LOG_DEBUG(class_logger(), what << " is not part of this build");
    return nullptr;
  }
  std::unique_ptr<proactor::Acceptor_Base> acceptor = factory();
  if (!acceptor) return nullptr;
  ACE_INET_Addr address(port, static_cast<ACE_UINT32>(INADDR_ANY));
  if (!ip.empty() && address.set(port, ip.c_str()) != 0) {
    KX_LOG_WARN(class_logger(), what << " address '" << ip << "' is not an address; using " << monitor_bind_ip_default);
    address.set(port, monitor_bind_ip_default);
  }
  if (acceptor->open(address, 0, true, backlog, 1, &loop, false, 1, initial_accepts) != 0) return nullptr;
  return acceptor;
}

void Service_Listeners::open(const Publish_Service_Parts& parts, const SeedHostApp& app, proactor::Proactor& loop) {
  publish_service::set_cdn_port_status(0);
  publish_service::set_query_port_status(1);

  const int query_port = app.get_query_port();
  query_ = open_one(parts.query_listener, "query listener", loop, static_cast<unsigned short>(query_port), {},
                    INT_MAX, 5);
  if (parts.query_listener && !query_) {
    KX_LOG_DEBUG(class_logger(), "open query listen port failure. port: " << query_port);
    publish_service::set_query_port_status(0);
  }

  monitor_ = open_one(parts.monitor_listener, "monitor listener", loop,
                      static_cast<unsigned short>(app.get_monitor_port()),
                      app.get_string(monitor_bind_ip_key, monitor_bind_ip_default), 5, -1);
  if (parts.monitor_listener && !monitor_) KX_LOG_DEBUG(class_logger(), "open client listen port failure.");

  transfer_ = open_one(parts.transfer_listener, "transfer listener", loop, app.get_transfer_listener_port(), {}, 5, -1);
  if (parts.transfer_listener && !transfer_)
    KX_LOG_WARN(class_logger(), "open transfer listen port failure. port: " << app.get_transfer_listener_port());
}

void Service_Listeners::close() {
  transfer_.reset();
  monitor_.reset();
  query_.reset();
}
