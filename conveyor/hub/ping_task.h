// Ping_Task: tells the hubs every 120 s, by one UDP datagram each, this server's IPv4 address and
// P2P port. The address is learned from a TCP connection to the probe host (the local end of a
// completed connection); the datagram is built once, when it is known. Host names are looked up
// off the loop thread (Host_Resolver): while a name server does not answer, the pings and the
// probe that need that name wait, the loop does not.
//
// Event-loop thread only.
#pragma once

#include "common/periodic/periodic_task.h"
#include "platform/logging/log.h"
#include "platform/proactor/asynch_connect.h"
#include "platform/proactor/asynch_write_dgram.h"
#include "platform/proactor/host_resolver.h"

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Settings;

namespace conveyor {

class Ping_Task : public Periodic_Task {
 public:
  KX_CLASS_LOGGER("Ping_Task")

  static constexpr int period_seconds = 120;

  // Where the pings go and what they say (from the Hubs and P2P_Server settings).
  struct Config {
    std::string single_hub;
    std::string telecom_hub;
    std::string netcom_hub;
    std::uint16_t ping_port = 3076;   // UDP
    std::string probe_host;
    std::uint16_t probe_port = 3076;  // TCP
    std::uint16_t p2p_port = 0;       // the configured port, not the one the acceptor bound
    bool dual_line = false;
    // How host names are looked up (off the loop thread); empty: the system's.
    proactor::Host_Resolver::Lookup lookup;

    static Config from(const Settings& settings);
  };

  // Opens the sockets of the line(s) in use and starts the probe connection.
  Ping_Task(Config config, ACE_Time_Value interval = ACE_Time_Value(period_seconds),
            proactor::Proactor* proactor = nullptr);
  ~Ping_Task() override;

  // The learned address in network byte order; 0 while unknown.
  std::uint32_t local_address() const { return local_address_; }

  void handle_write_dgram(const proactor::Write_Dgram_Result& result) override;

 protected:
  // Sends the datagram to the hub(s) of the line(s); while the address is unknown it only tries
  // the probe again (at boot the network may come up after the service).
  void exec_task() override;

 private:
  class Probe_Connector : public proactor::Connector_Base {
   public:
    explicit Probe_Connector(Ping_Task& task) : task_(task) {}
    void handle_connect(const proactor::Connect_Result& result) override;
    int validate_connection(const proactor::Connect_Result& result, const ACE_INET_Addr& remote,
                            const ACE_INET_Addr& local) override;

   protected:
    proactor::Service_Handler* make_service_handler() override { return nullptr; }

   private:
    Ping_Task& task_;
  };

  // A host name, its address once looked up, and the lookup.
  struct Host {
    std::string name;
    std::uint16_t port = 0;
    ACE_INET_Addr address;
    bool resolved = false;
    std::unique_ptr<proactor::Host_Resolver> resolver;
    std::function<void()> on_found;  // what waits for the lookup under way
  };

  struct Target {
    Host host;
    bool used = false;
    bool sending = false;
    ACE_HANDLE socket = ACE_INVALID_HANDLE;
    proactor::Asynch_Write_Dgram writer;
    ACE_Message_Block block{1};
  };

  // The probe's result: the local end of the connection, or 0 when it failed. -1 always, so that
  // the connector closes the connection.
  int validate_connection(const proactor::Connect_Result& result, const ACE_INET_Addr& local);
  void start_probe();
  void set_up(Host& host, const std::string& name, std::uint16_t port);
  // True when the host's address is known; else starts its lookup (unless one is under way),
  // and then(), when given, runs once the lookup has found it.
  bool resolve(Host& host, std::function<void()> then);
  void send(Target& target);

  Config config_;
  std::array<Target, 3> targets_;  // single line, telecom line, netcom line
  Host probe_;
  bool probing_ = false;
  std::uint32_t local_address_ = 0;  // network byte order
  std::string datagram_;
  Probe_Connector connector_{*this};
};

}  // namespace conveyor
