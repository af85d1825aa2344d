// The TCP ports a program of the install tree listens on, read from the tree the program sits in
// (<root>/bin/<program>, with <root>/conf and <root>/dat beside bin). Linux firewalls open ports,
// not programs, so the program's file name chooses them:
// - "tessera": the advert port (`seedhost.cdn.bind.port` of dat/monitor.dat + 1, default 8081)
//   and `transfer_listener.port` of conf/seedhost.conf (default 2668);
// - "conveyor": `port` of section `P2P_Server` in conf/settings.conf (default 8080);
// - any other program: none. The monitor port (7352) stays closed: the console speaks to it
//   on the same machine only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<std::uint16_t> service_ports(const std::string& program_path);
