// hauler: stand-in transfer program. Listens on hauler.ip:hauler.port of the publish service's
// settings and answers its transfer requests (see Hauler_Stand_In).
//
//   hauler [-f settings file] [-p port] [-l log properties file]
//
// Defaults: "../conf/seedhost.conf", the port of its hauler.port (19010), and
// "../conf/log4c_hauler.properties", relative to the program's own folder. Prints
// "hauler listening on IP:PORT" once it listens; ends on SIGTERM or SIGINT.
#include "common/config/config_reader.h"
#include "platform/logging/log.h"
#include "tessera/core/path_helpers.h"
#include "tessera/listeners/hauler/hauler_stand_in.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

std::atomic<bool> stop_requested{false};

void on_stop_signal(int) { stop_requested.store(true); }

int usage() {
  std::cerr << "usage: hauler [-f settings file] [-p port] [-l log properties file]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string settings = "../conf/seedhost.conf";
  std::string log_properties = "../conf/log4c_hauler.properties";
  long port_option = -1;
  int opt;
  while ((opt = ::getopt(argc, argv, "f:p:l:")) != -1) {
    switch (opt) {
      case 'f': settings = optarg; break;
      case 'l': log_properties = optarg; break;
      case 'p': {
        char* end = nullptr;
        port_option = std::strtol(optarg, &end, 10);
        if (*optarg == '\0' || *end != '\0' || port_option < 0 || port_option > 65535) return usage();
        break;
      }
      default: return usage();
    }
  }
  if (optind != argc) return usage();

  // Like every program of the system: paths are relative to the program's own folder.
  std::string dir;
  if (!get_module_dir(dir) || ::chdir(dir.c_str()) != 0) {
    std::cerr << "hauler: cannot enter the program folder\n";
    return 1;
  }
  kxlog::configure(log_properties);
  log4cplus::Logger logger = kxlog::get("hauler");
  KX_LOG_INFO(logger, "hauler (stand-in transfer program) starting");

  ConfigReader config(settings);
  if (!config.load()) KX_LOG_WARN(logger, "settings file " << settings << " not read; defaults used");
  std::string ip = config.get_string("hauler.ip", "127.0.0.1");
  if (ip.empty()) ip = "127.0.0.1";
  const int configured_port = config.get_int("hauler.port", 19010);
  const long port = port_option >= 0 ? port_option : configured_port;
  if (port < 0 || port > 65535) {
    KX_LOG_ERROR(logger, "hauler.port " << port << " is not a port");
    return 1;
  }

  struct sigaction action{};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  Hauler_Stand_In server;
  if (!server.open(ip, static_cast<std::uint16_t>(port))) {
    kxlog::shutdown();
    return 1;
  }
  std::cout << "hauler listening on " << ip << ":" << server.port() << std::endl;
  server.serve(stop_requested);
  kxlog::shutdown();
  return 0;
}
