/*
 * Learns the server's own address from a TCP connection, then sends one prebuilt datagram to the
 * hubs in use. The constructor prepares the targets and starts the probe; validate_connection
 * stores the address, builds the datagram and sends the first pings, which exec_task then repeats.
 * While local_address_ is 0, exec_task works on the probe instead. Both send and start_probe go
 * through resolve, which either lets them go on or keeps a continuation that calls them again once
 * the name is found.
 */
#include "conveyor/hub/ping_task.h"

#include "conveyor/hub/peer_id.h"
#include "conveyor/hub/ping_datagram.h"
#include "conveyor/settings/settings.h"
#include "platform/names/host_lookups.h"

#include <ace/OS_NS_unistd.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

namespace conveyor {

namespace {
// Indexes into targets_; the names array in the constructor follows the same order.
enum { single_target = 0, telecom_target = 1, netcom_target = 2 };
}

Ping_Task::Config Ping_Task::Config::from(const Settings& settings) {
  Config c;
  c.single_hub = settings.ping_hub;
  c.telecom_hub = settings.ping_hub_telecom;
  c.netcom_hub = settings.ping_hub_netcom;
  c.ping_port = settings.ping_port;
  c.probe_host = settings.probe_host;
  c.probe_port = settings.probe_port;
  c.p2p_port = settings.port;
  c.dual_line = settings.dual_line;
  return c;
}

Ping_Task::Ping_Task(Config config, ACE_Time_Value interval, proactor::Proactor* proactor)
    : Periodic_Task(interval, true, proactor), config_(std::move(config)) {
  // Either the single target is in use or the two others are. A target not in use gets no socket
  // and no lookup, so exec_task must skip it.
  targets_[single_target].used = !config_.dual_line;
  targets_[telecom_target].used = config_.dual_line;
  targets_[netcom_target].used = config_.dual_line;
  const std::string* names[] = {&config_.single_hub, &config_.telecom_hub, &config_.netcom_hub};
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    Target& t = targets_[i];
    if (!t.used) continue;
    set_up(t.host, *names[i], config_.ping_port);
    // Looked up now, so that the first ping finds the address.
    resolve(t.host, nullptr);
    // The block is declared with 1 byte. Enlarged here once, it can take any datagram that
    // encode_ping_datagram returns, as that has the same limit.
    t.block.size(ping_datagram_capacity);
    t.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (t.socket == ACE_INVALID_HANDLE || t.writer.open(*this, t.socket, nullptr, proactor) != 0) {
      KX_LOG_WARN(class_logger(), "open ping socket failed. err=" << errno);
    }
  }
  set_up(probe_, config_.probe_host, config_.probe_port);
  connector_.open(false, proactor, true);
  // Comes last because a successful probe leads straight to a ping, which needs the targets set
  // up.
  start_probe();
}

// Each writer is cancelled before its socket is closed, while the handle is still valid. The task
// closes the sockets itself, having opened them itself.
Ping_Task::~Ping_Task() {
  connector_.cancel();
  for (Target& t : targets_) {
    t.writer.cancel();
    if (t.socket != ACE_INVALID_HANDLE) ACE_OS::close(t.socket);
  }
}

void Ping_Task::set_up(Host& host, const std::string& name, std::uint16_t port) {
  host.name = name;
  host.port = port;
  host.resolved = names::Host_Lookups::numeric(name, port, host.address);
  // A numeric address needs no lookup and gets no resolver. resolve may use the resolver without a
  // null test because an unresolved host has one.
  if (!host.resolved) host.resolver = std::make_unique<proactor::Host_Resolver>(proactor(), config_.lookup);
}

bool Ping_Task::resolve(Host& host, std::function<void()> then) {
  if (host.resolved) return true;
  // One continuation is kept per host: a later one replaces it, and an empty one, as in the
  // constructor, leaves it alone. This comes before the pending test so that a caller can still
  // attach itself to a lookup already under way.
  if (then) host.on_found = std::move(then);
  // A name that does not resolve (no network yet at boot) is looked up again at the next use.
  if (host.resolver->pending()) return false;
  const int rc = host.resolver->resolve(host.name, host.port, [this, &host](int error, const ACE_INET_Addr& address) {
    // Taken out of the host before the error test, so a failed lookup drops it too; the next
    // caller registers its own again.
    std::function<void()> found = std::move(host.on_found);
    host.on_found = nullptr;
    if (error != 0) {
      KX_LOG_WARN(class_logger(), "cannot resolve host=" << host.name << " err=" << error);
      return;
    }
    host.address = address;
    host.resolved = true;
    if (found) found();
  });
  if (rc != 0) KX_LOG_WARN(class_logger(), "cannot look up host=" << host.name << " err=" << errno);
  return false;
}

void Ping_Task::start_probe() {
  // One probe at a time: probing_ is tested before the lookup. When the name is still unknown, the
  // continuation enters here again and passes the same test.
  if (probing_ || !resolve(probe_, [this] { start_probe(); })) return;
  if (connector_.connect(probe_.address, ACE_INET_Addr(), 1) == 0) {
    probing_ = true;
  } else {
    KX_LOG_WARN(class_logger(), "probe connect failed. err=" << errno);
  }
}

void Ping_Task::Probe_Connector::handle_connect(const proactor::Connect_Result& result) {
  // Cleared for success and failure alike, before the base class handles the result, so that
  // exec_task can start another probe after a failed one.
  task_.probing_ = false;
  Connector_Base::handle_connect(result);
}

int Ping_Task::Probe_Connector::validate_connection(const proactor::Connect_Result& result,
                                                     const ACE_INET_Addr&, const ACE_INET_Addr& local) {
  return task_.validate_connection(result, local);
}

int Ping_Task::validate_connection(const proactor::Connect_Result& result, const ACE_INET_Addr& local) {
  std::uint32_t address = result.success() ? htonl(local.get_ip_address()) : 0;
  if (local_address_ != 0) return -1;  // learned already: the datagram stays as built
  local_address_ = address;
  if (address == 0) {
    KX_LOG_WARN(class_logger(), "probe connection failed. err=" << result.error());
    // No send now: exec_task would only start the probe again at once.
    return -1;
  }
  std::string peer_id = get_peer_id();
  datagram_ = encode_ping_datagram(peer_id, local_address_, config_.p2p_port);
  char dotted[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &local_address_, dotted, sizeof dotted);
  KX_LOG_INFO(class_logger(), "internal ip is " << local_address_ << " addr is " << dotted << " peerid is " << peer_id);
  // The first ping goes out now instead of waiting for the next period.
  exec_task();
  return -1;
}

void Ping_Task::exec_task() {
  if (local_address_ == 0) {
    start_probe();
    return;
  }
  for (Target& t : targets_) {
    if (t.used) send(t);
  }
}

void Ping_Task::send(Target& target) {
  // A datagram still waiting for its socket keeps its block; this round skips that hub.
  if (target.sending || datagram_.empty()) return;
  // The continuation captures the target by reference, which stays valid because targets_ is a
  // fixed array inside the task.
  if (!resolve(target.host, [this, &target] { send(target); })) return;
  target.block.reset();
  target.block.copy(datagram_.data(), datagram_.size());
  std::size_t sent = 0;
  if (target.writer.send(&target.block, sent, 0, target.host.address, &target) != 0) {
    KX_LOG_WARN(class_logger(), "send ping data failed. err=" << errno);
    return;
  }
  target.sending = true;
  KX_LOG_DEBUG(class_logger(), "send ping data succeed. number_of_bytes_sent=" << sent);
}

void Ping_Task::handle_write_dgram(const proactor::Write_Dgram_Result& result) {
  // send passed the target as the completion token, which tells here whose write has ended.
  auto* target = static_cast<Target*>(const_cast<void*>(result.act()));
  // Lowered first and raised again below only if another send starts. After a failure it stays
  // down, so the next round can use the block again.
  target->sending = false;
  KX_LOG_TRACE(class_logger(),
               "handle_write_dgram, bytes_transferred=" << result.bytes_transferred() << " err=" << result.error());
  if (result.success() && result.bytes_transferred() > 0) {
    std::size_t left = target->block.length();
    KX_LOG_DEBUG(class_logger(), "send complete. left=" << left);
    if (left == 0) return;
    std::size_t sent = 0;
    if (target->writer.send(&target->block, sent, 0, target->host.address, target) != 0) {
      KX_LOG_WARN(class_logger(), "send ping data failed. err=" << errno);
      return;
    }
    target->sending = true;
    KX_LOG_DEBUG(class_logger(), "send ping data succeed. number_of_bytes_sent=" << sent);
    return;
  }
  KX_LOG_WARN(class_logger(),
              "send ping data failed. err=" << result.error() << " bytes_transferred=" << result.bytes_transferred());
}

}  // namespace conveyor
