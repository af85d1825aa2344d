#include "tessera/core/service/service_listeners.h"

#include "platform/proactor/asynch_acceptor.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/core/service/service_status.h"

Service_Listeners::Service_Listeners() = default;

Service_Listeners::~Service_Listeners() { close(); }

std::unique_ptr<proactor::Acceptor_Base> Service_Listeners::open_one(
    const Publish_Service_Parts::Listener_Opener& opener, const char* what,
    const Publish_Service_Parts::Listener_Context& context) {
  if (!opener) {
    KX_LOG_DEBUG(class_logger(), what << " is not part of this build");
    return nullptr;
  }
  return opener(context);
}

void Service_Listeners::open(const Publish_Service_Parts& parts,
                             const Publish_Service_Parts::Listener_Context& context) {
  publish_service::set_cdn_port_status(0);
  publish_service::set_query_port_status(1);
  query_ = open_one(parts.query_listener, "query listener", context);
  if (parts.query_listener && !query_) {
    KX_LOG_DEBUG(class_logger(), "open query listen port failure. port: " << context.app.get_query_port());
    publish_service::set_query_port_status(0);
  }
  monitor_ = open_one(parts.monitor_listener, "monitor listener", context);
  transfer_ = open_one(parts.transfer_listener, "transfer listener", context);
}

void Service_Listeners::close() {
  transfer_.reset();
  monitor_.reset();
  query_.reset();
}
