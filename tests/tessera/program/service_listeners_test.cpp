// The service's listeners opened and closed on a real event loop, with a session class that
// closes each connection; ports are ephemeral.
#include "loopback.h"

#include "tessera/core/seed_host_app.h"
#include "tessera/core/report_server_address.h"
#include "tessera/core/service/service_listeners.h"
#include "tessera/core/service/service_status.h"

#include "platform/proactor/asynch_acceptor.h"
#include "tests/support/loopback_sockets.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

class Closing_Session : public proactor::Service_Handler {
 public:
  void open(ACE_HANDLE handle, ACE_Message_Block&) override {
    ::close(handle);
    delete this;
  }
};

// Opens an acceptor of closing sessions with the query listener's options, at the port the
// application gives.
Publish_Service_Parts::Listener_Opener closing_listener(unsigned short (*port_of)(const SeedHostApp&)) {
  return [port_of](const Publish_Service_Parts::Listener_Context& context) -> std::unique_ptr<proactor::Acceptor_Base> {
    auto acceptor = std::make_unique<proactor::Asynch_Acceptor<Closing_Session>>();
    if (acceptor->open(ACE_INET_Addr(port_of(context.app)), 0, true, 0x7FFFFFFF, 1, &context.loop, false, 1, 5) != 0)
      return nullptr;
    return acceptor;
  };
}

unsigned short query_port_of(const SeedHostApp& app) { return static_cast<unsigned short>(app.get_query_port()); }
unsigned short transfer_port_of(const SeedHostApp& app) { return app.get_transfer_listener_port(); }
unsigned short monitor_port_of(const SeedHostApp& app) { return static_cast<unsigned short>(app.get_monitor_port()); }

// A socket listening on all addresses at an ephemeral port.
looptest::Fd occupy(unsigned short& port) {
  looptest::Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd.get(), 1), 0);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Whether a fresh socket can bind the port on all addresses.
bool port_free(unsigned short port) {
  looptest::Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  return ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// The application object with the upload port (the query port is one above), the transfer
// listener's port and the monitor port.
void configure(SeedHostApp& app, unsigned short query_port, unsigned short transfer_port, unsigned short monitor_port) {
  std::string path = std::filesystem::temp_directory_path() / ("kx-listeners-" + std::to_string(::getpid()) + ".conf");
  std::ofstream(path) << "# test\ntransfer_listener.port=" << transfer_port << "\nseedhost.monitor.port=" << monitor_port
                      << "\n";
  app.set_config_file_name(path.c_str());
  ASSERT_TRUE(app.load_conf());
  std::filesystem::remove(path);
  app.set_monitor_string("seedhost.cdn.bind.port", std::to_string(query_port - 1).c_str());
  app.init_upload_bind();
}

}  // namespace

TEST(ServiceListeners, QueryPortInUseLeavesTheServiceUpWithQueryPortStatusZero) {
  struct Case {
    const char* name;
    bool occupied;
    bool query_open;
    std::uint8_t query_status;
  } cases[] = {
      {"free ports", false, true, 1},
      {"query port in use", true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned short query_port = kxtest::closed_port();
    looptest::Fd blocker;
    if (c.occupied) blocker = occupy(query_port);
    unsigned short transfer_port = kxtest::closed_port();
    unsigned short monitor_port = kxtest::closed_port();
    SeedHostApp app;
    configure(app, query_port, transfer_port, monitor_port);
    ASSERT_EQ(app.get_query_port(), query_port);

    Publish_Service_Parts parts;
    parts.query_listener = closing_listener(query_port_of);
    parts.monitor_listener = closing_listener(monitor_port_of);
    parts.transfer_listener = closing_listener(transfer_port_of);
    proactor::Proactor loop;
    Service_Listeners listeners;
    publish_service::set_query_port_status(7);
    publish_service::set_cdn_port_status(7);
    const Report_Server_Address report_server("127.0.0.1", "");
    listeners.open(parts, {app, loop, report_server});
    EXPECT_EQ(listeners.query_open(), c.query_open);
    EXPECT_TRUE(listeners.transfer_open());  // the other listeners open all the same
    EXPECT_TRUE(listeners.monitor_open());
    EXPECT_EQ(publish_service::query_port_status(), c.query_status);
    EXPECT_EQ(publish_service::cdn_port_status(), 0);

    // A connection is taken and closed by a session.
    looptest::Fd peer = looptest::connect_to(transfer_port);
    ASSERT_GE(peer.get(), 0);
    ASSERT_TRUE(looptest::run_until(loop, [&] {
      char byte;
      return ::recv(peer.get(), &byte, 1, MSG_DONTWAIT) == 0;
    }));
    listeners.close();
    EXPECT_TRUE(port_free(transfer_port));
    EXPECT_TRUE(port_free(monitor_port));
    if (!c.occupied) {
      EXPECT_TRUE(port_free(query_port));
    }
  }
}
