#include "tessera/listeners/query_startup.h"

#include "tessera/core/seed_host_app.h"

std::unique_ptr<Query_Acceptor> open_query_listener(SeedHostApp& app, const Published_File_Lookup& files,
                                                    proactor::Proactor* proactor) {
  auto acceptor = std::make_unique<Query_Acceptor>(Query_Context::for_service(app, files),
                                                   Query_Listener_Settings::from(app));
  const int port = app.get_query_port();
  if (acceptor->open(static_cast<std::uint16_t>(port), proactor) != 0) {
    static log4cplus::Logger logger = kxlog::get("seedhost");
    KX_LOG_DEBUG(logger, "open query listen port failure. port: " << port);
    return nullptr;
  }
  return acceptor;
}
