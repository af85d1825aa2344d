#include "tessera/listeners/query_startup.h"

#include "tessera/core/seed_host_app.h"

std::unique_ptr<Query_Acceptor> open_query_listener(const SeedHostApp& app, const Published_File_Lookup& files,
                                                    proactor::Proactor& loop) {
  auto acceptor = std::make_unique<Query_Acceptor>(Query_Context::for_service(app, files),
                                                   Query_Listener_Settings::from(app));
  if (acceptor->open(static_cast<std::uint16_t>(app.get_query_port()), &loop) != 0) return nullptr;
  return acceptor;
}
