/*
 * Builds the acceptor from the application's settings and opens it on the given event loop. The
 * caller owns the result, and a null pointer means that nothing is listening.
 */
#include "tessera/listeners/query_startup.h"

#include "tessera/core/seed_host_app.h"

#include <cerrno>
#include <cstring>

std::unique_ptr<Query_Acceptor> open_query_listener(const SeedHostApp& app, const Published_File_Lookup& files,
                                                    proactor::Proactor& loop) {
  auto acceptor = std::make_unique<Query_Acceptor>(Query_Context::for_service(app, files),
                                                   Query_Listener_Settings::from(app));
  const auto port = static_cast<std::uint16_t>(app.get_query_port());
  if (acceptor->open(port, &loop) != 0) {
    // Saved first, because the logging calls may change errno before the message is built.
    const int error = errno;
    KX_LOG_ERROR(kxlog::get("Query_Acceptor"), "cannot listen on advert query port 0.0.0.0:" << port << ": "
                                                                                           << std::strerror(error));
    return nullptr;
  }
  return acceptor;
}
