/*
 * Maps a program's path to the TCP ports to open, by file name and by the settings found relative
 * to its folder. The result can be empty, and its order follows the order of reading.
 */
#include "tools/wallpass/service_ports.h"

#include "common/config/config_reader.h"
#include "common/conveyor_settings/conveyor_settings_file.h"
#include "platform/logging/log.h"

namespace {

// A port out of range is dropped silently: a bind port of 65535 gives 65536 after the + 1 and is
// not added.
void add_port(std::vector<std::uint16_t>& ports, int port) {
  if (port > 0 && port <= 65535) ports.push_back(static_cast<std::uint16_t>(port));
}

}  // namespace

std::vector<std::uint16_t> service_ports(const std::string& program_path) {
  // "/opt/kx/bin/tessera" splits into "/opt/kx/bin/" and "tessera". A bare name leaves the folder
  // empty, so the settings are then sought relative to the working directory.
  const std::string::size_type slash = program_path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : program_path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? program_path : program_path.substr(slash + 1);

  std::vector<std::uint16_t> ports;
  if (name == "tessera") {
    const ConfigReader monitor(folder + "../dat/monitor.dat", ConfigReader::relocator);
    add_port(ports, monitor.get_int("seedhost.cdn.bind.port", 8080) + 1);
    const ConfigReader seedhost(folder + "../conf/seedhost.conf", ConfigReader::relocator);
    add_port(ports, seedhost.get_int("transfer_listener.port", 2668));
  } else if (name == "conveyor") {
    Conveyor_Settings_File settings(kxlog::get("wallpass"));
    settings.load(folder + "../conf/settings.conf");
    add_port(ports, settings.port());
  }
  return ports;
}
