/*
 * Sends the loaded-file list to the report server in rounds. run() decides when a round is due,
 * report_round() obtains the address, send_seed_list() cuts the list into packets and
 * send_packet() opens a connection per packet. wait_for_stop() is both the sleep between rounds
 * and the stop check within them. instance() and delete_instance() share one mutex around the
 * process-wide object.
 */
#include "tessera/hub/report_svr_thread.h"

#include "common/socket_helpers.h"
#include "tessera/hub/rc_exchange.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace {

// Between two looks at the clock; also the whole wait when the interval is not positive.
constexpr std::chrono::milliseconds poll_period{10000};

std::mutex instance_mutex;
std::unique_ptr<ReportSvrThread> the_instance;

}  // namespace

ReportSvrThread* ReportSvrThread::instance(int interval_seconds, const Report_Server_Address& address, std::uint16_t port,
                                           Report_File_Source& files) {
  std::lock_guard<std::mutex> lock(instance_mutex);
  if (!the_instance) the_instance = std::make_unique<ReportSvrThread>(interval_seconds, address, port, files);
  return the_instance.get();
}

// The lock is held across terminate(), so a concurrent instance() call waits for its outcome. With
// no object there is nothing to end, which counts as success.
bool ReportSvrThread::delete_instance() {
  std::lock_guard<std::mutex> lock(instance_mutex);
  if (!the_instance) return true;
  if (!the_instance->terminate()) return false;
  the_instance.reset();
  return true;
}

ReportSvrThread::ReportSvrThread(int interval_seconds, Report_Server_Address address, std::uint16_t port,
                                 Report_File_Source& files, int io_timeout_seconds)
    : interval_seconds_(interval_seconds),
      address_(std::move(address)),
      port_(port),
      files_(files),
      io_timeout_seconds_(io_timeout_seconds) {}

void ReportSvrThread::run() {
  using clock = std::chrono::steady_clock;
  KX_LOG_DEBUG(class_logger(), "Report thread start now...");
  const std::chrono::milliseconds interval{std::chrono::seconds(interval_seconds_)};
  // The first report goes out at once.
  clock::time_point last_report = clock::now() - interval;
  for (;;) {
    if (clock::now() - last_report >= interval) {
      // Set before the round, so the interval runs from start to start, however long the sending
      // takes.
      last_report = clock::now();
      report_round();
    }
    auto wait = poll_period;
    if (interval.count() > 0) {
      // Rounding up keeps a remainder below 1 ms from becoming a zero wait that would spin. With a
      // 25 s interval and a 2 s round the waits are 10, 10 and 3 s; an overdue round gives a
      // negative value, clamped to 0.
      const auto until_due = std::chrono::ceil<std::chrono::milliseconds>(last_report + interval - clock::now());
      wait = std::clamp(until_due, std::chrono::milliseconds(0), poll_period);
    }
    if (wait_for_stop(static_cast<std::uint32_t>(wait.count()))) return;
  }
}

void ReportSvrThread::report_round() {
  // Nothing is read or sent before the address is known: the catalogue may be large.
  const std::string address = address_.wait([this] { return wait_for_stop(0); });
  // run() has already moved last_report, so a round skipped here is not made up before the next
  // one is due.
  if (address.empty()) return;
  send_seed_list(address);
}

void ReportSvrThread::send_seed_list(const std::string& address) {
  const std::vector<Report_Resource> files = files_.get_loaded_files();
  if (files.empty()) return;
  // 2500 files give 2499 / 1000 + 1 = 3 packets, 1000 files give 1. The empty list has returned
  // above, so size() - 1 cannot wrap.
  KX_LOG_DEBUG(class_logger(), "send seedlist, partation into " << (files.size() - 1) / packet_files + 1 << " packets.");
  for (std::size_t first = 0; first < files.size(); first += packet_files) {
    // The stop check sits between packets, so the first packet goes out even when a stop is
    // already pending.
    if (first > 0 && is_started() && wait_for_stop(0)) return;
    send_packet(address, files.data() + first, std::min(packet_files, files.size() - first));
  }
}

void ReportSvrThread::send_packet(const std::string& address, const Report_Resource* first, std::size_t count) {
  report_quma_rc_cmd cmd;
  cmd.resources().assign(first, first + count);

  const int socket = tcp_connect(address.c_str(), port_, io_timeout_seconds_);
  KX_LOG_WARN(class_logger(), "connect ip : " << address << " and port : " << port_);
  if (!set_socket_timeouts(socket, io_timeout_seconds_)) {
    KX_LOG_DEBUG(class_logger(), "remote maybe not connect..");
    if (socket >= 0) ::close(socket);
    return;
  }
  KX_LOG_DEBUG(class_logger(), "ReportSvrThread begin send a cmd0");
  // Whatever comes back (accepted, refused, malformed or nothing), the packet is not sent again.
  send_rc_command(cmd, socket);
  KX_LOG_DEBUG(class_logger(), "ReportSvrThread begin send a cmd2");
  KX_LOG_DEBUG(class_logger(), "ReportSvrThread begin send cmd ok");
  ::close(socket);
}
