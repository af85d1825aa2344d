/*
 * Fills three owning pointers through the openers in the parts; a null pointer means that listener
 * is not open, so closing again, as the destructor does after an explicit close, has no effect.
 */
#include "tessera/core/service/service_listeners.h"

#include "platform/proactor/asynch_acceptor.h"
#include "tessera/core/seed_host_app.h"
#include "tessera/core/service/service_status.h"

// Defined here because the header only forward-declares the acceptor type that the pointers
// delete.
Service_Listeners::Service_Listeners() = default;

Service_Listeners::~Service_Listeners() { close(); }

void Service_Listeners::open(const Publish_Service_Parts& parts,
                             const Publish_Service_Parts::Listener_Context& context) {
  publish_service::set_cdn_port_status(0);
  publish_service::set_query_port_status(1);
  query_ = parts.query_listener(context);
  if (!query_) {
    KX_LOG_DEBUG(class_logger(), "open query listen port failure. port: " << context.app.get_query_port());
    publish_service::set_query_port_status(0);
  }
  monitor_ = parts.monitor_listener(context);
  transfer_ = parts.transfer_listener(context);
}

void Service_Listeners::close() {
  transfer_.reset();
  monitor_.reset();
  query_.reset();
}
