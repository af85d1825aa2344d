// The service object of the P2P file server, the third that the data transmission service
// starts (after the settings and the logger): it opens the block cache, makes the P2P acceptor's
// session handlers and listens on the P2P port; at stop it closes them in reverse.
#pragma once

#include "common/service_frame/service_object.h"
#include "platform/logging/log.h"

#include <cstdint>
#include <memory>

class Block_Cache;
class P2P_Asynch_Acceptor;
namespace conveyor {
class Session_Stat_Database_Proxy;
}

class Data_Transmission_Service : public Service_Object, public Live_Instance<Data_Transmission_Service> {
 public:
  static constexpr const char* default_service_list = "Data_Transmission_Service.conf";

  Data_Transmission_Service();
  ~Data_Transmission_Service() override;

  // Reads the arguments and imports the service list (reading no key from it), opens the block
  // cache, makes the acceptor's handlers and opens the P2P port. -1 for a bad argument vector,
  // a cache that cannot be built, handlers that cannot be made, or a port that cannot be opened.
  int init(int argc, char** argv) override;
  int fini() override;

  // The acceptor while the service runs (the upload statistics task reads it).
  P2P_Asynch_Acceptor* acceptor() { return acceptor_.get(); }

  // Every peer and every published file holds a descriptor: WARN when the open-file limit is
  // below max_connections + published files + 64. The published list is read off the event
  // loop, so this runs at start and again after each reload; each shortfall is said once.
  void check_open_file_limit();

 private:
  KX_CLASS_LOGGER("Data_Transmission_Service")

  // Raises the open-file limit to its hard limit.
  static void raise_open_file_limit();

  std::unique_ptr<Block_Cache> block_cache_;
  // Built with the acceptor, so "../stat/session_stat" and its table exist whether or not
  // session_stat is on; it outlives the acceptor.
  std::unique_ptr<conveyor::Session_Stat_Database_Proxy> session_stat_;
  std::unique_ptr<P2P_Asynch_Acceptor> acceptor_;
  std::uint64_t warned_need_ = 0;  // the need last warned about
};
