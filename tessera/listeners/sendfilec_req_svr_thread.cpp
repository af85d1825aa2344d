/*
 * Takes transfer orders off a queue in timed batches and hands each over to a separate `hauler`
 * process through a TCP request and answer. run() paces the batches; send_cmd() empties the queue,
 * and hand_over() resolves an order to a local file, has its record completed and tries the
 * exchange. Stopping has two signals, the thread's stop event and the socket cut, and
 * stop_requested() joins them, so the longer steps check it. The process-wide instance and its
 * deletion are guarded by one mutex.
 */
#include "tessera/listeners/sendfilec_req_svr_thread.h"

#include "tessera/core/id_helpers.h"
#include "common/socket_helpers.h"
#include "tessera/listeners/admin/admin_cmd_transfer_file.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Between two looks at the clock.
constexpr std::chrono::milliseconds check_period{10000};
// Between two looks at the stop request while `hauler` has not answered yet.
constexpr std::chrono::milliseconds answer_slice{200};

std::mutex instance_mutex;
std::unique_ptr<SendfilecReqSvrThread> the_instance;

}  // namespace

SendfilecReqSvrThread* SendfilecReqSvrThread::instance(Transfer_File_Source& files) {
  std::lock_guard<std::mutex> lock(instance_mutex);
  if (!the_instance) the_instance = std::make_unique<SendfilecReqSvrThread>(files, transfer_queue());
  return the_instance.get();
}

bool SendfilecReqSvrThread::delete_instance() {
  std::lock_guard<std::mutex> lock(instance_mutex);
  if (!the_instance) return true;
  // The mutex stays held during this wait, so a concurrent instance() call blocks until the
  // shutdown has succeeded or timed out.
  if (!the_instance->shutdown()) return false;
  the_instance.reset();
  return true;
}

SendfilecReqSvrThread::SendfilecReqSvrThread(Transfer_File_Source& files, Transfer_Queue& queue,
                                             std::unique_ptr<Hauler_Launcher> launcher)
    : files_(files), queue_(queue), launcher_(std::move(launcher)) {
  // Replaced here, so launcher_ is never null for the other methods.
  if (!launcher_) launcher_ = std::make_unique<Hauler_Launcher>();
}

SendfilecReqSvrThread::~SendfilecReqSvrThread() = default;

bool SendfilecReqSvrThread::shutdown(std::uint32_t wait_ms) {
  // Wakes a send or receive that would otherwise wait out its time-out.
  socket_cut_.cut();
  return terminate(wait_ms);
}

void SendfilecReqSvrThread::run() {
  using clock = std::chrono::steady_clock;
  KX_LOG_DEBUG(class_logger(), "SendfileReqSvrThread start...");
  // The first batch runs at once.
  clock::time_point last_batch = clock::now() - batch_interval;
  for (;;) {
    if (clock::now() - last_batch >= batch_interval) {
      // Taken before the batch runs, so the interval counts from start to start: a batch of 15 s
      // leaves 25 s to wait, and one longer than 40 s is followed by the next at once.
      last_batch = clock::now();
      send_cmd();
    }
    // Rounded up: a remainder under a millisecond would otherwise become a wait of 0 and make the
    // loop spin until the batch is due.
    const auto until_due = std::chrono::ceil<std::chrono::milliseconds>(last_batch + batch_interval - clock::now());
    // A wait of 40 s is thus split into four of about 10 s. After an overrun the value is negative
    // and becomes 0, which still looks at the stop event.
    const auto wait = std::clamp(until_due, std::chrono::milliseconds(0), check_period);
    if (wait_for_stop(static_cast<std::uint32_t>(wait.count()))) return;
  }
}

bool SendfilecReqSvrThread::stop_requested() {
  // The cut covers shutdown(), which makes it before it calls terminate(). The stop event counts
  // only for a started thread, so send_cmd() can also be called directly without one.
  if (socket_cut_.is_cut()) return true;
  return is_started() && wait_for_stop(0);
}

void SendfilecReqSvrThread::send_cmd() {
  std::vector<Transfer_Seed_File> files;
  files_.get_loaded_files(files);
  // Orders wait in the queue until the catalogue has files.
  if (files.empty()) return;

  std::vector<CFileInfo> orders;
  CFileInfo order;
  while (queue_.try_pop(order)) orders.push_back(order);
  if (orders.empty()) return;
  KX_LOG_ERROR(class_logger(), " " << orders.size() << " will be transfer !!!");

  AdminCmdTransferFileReq request;  // its sequence is the batch's start time
  // Shared by all orders of the batch, so that they cause at most one start of `hauler` between
  // them.
  bool hauler_started = false;
  for (const CFileInfo& o : orders) {
    // Orders already popped are not put back, so a stop drops the rest of the batch.
    if (stop_requested()) return;
    hand_over(o, files, request, hauler_started);
  }
}

std::optional<std::string> SendfilecReqSvrThread::find_seed_file(const std::vector<Transfer_Seed_File>& files,
                                                                 std::uint64_t file_size, const std::uint8_t* gcid) {
  for (const Transfer_Seed_File& f : files) {
    // Size and GCID must both match; the cheap size test comes first. The gcid pointer must lead
    // to id_size bytes.
    if (f.file_size == file_size && std::memcmp(f.gcid.data(), gcid, id_size) == 0) return f.path;
  }
  return std::nullopt;
}

void SendfilecReqSvrThread::hand_over(const CFileInfo& order, const std::vector<Transfer_Seed_File>& files,
                                      AdminCmdTransferFileReq& request, bool& hauler_started) {
  // An address that is not dotted IPv4 would go out as 255.255.255.255.
  in_addr destination{};
  if (::inet_pton(AF_INET, order.address.c_str(), &destination) != 1) {
    KX_LOG_WARN(class_logger(), "transfer order with bad destination address '" << order.address
                                    << "' skipped, cid:" << id_to_hex40(order.cid) << "  and filesize:"
                                    << order.file_size);
    return;
  }
  const std::optional<std::string> path = find_seed_file(files, order.file_size, order.gcid);
  if (!path) {
    KX_LOG_WARN(class_logger(), "in send_cmd can not find find :" << "  and filesize:" << order.file_size);
    return;
  }
  const std::string qcid = files_.qcid_path(*path);
  // The stop check is passed in, so that completing the record can be broken off too. Without a
  // completed record the order is dropped before `hauler` is contacted.
  if (!files_.complete_qcid(*path, qcid, [this] { return stop_requested(); })) {
    KX_LOG_WARN(class_logger(), "in send_cmd get qcid file:" << qcid << " by file:" << *path << "  and filesize:"
                                                             << order.file_size << " fail!!!");
    return;
  }
  KX_LOG_INFO(class_logger(), "transfer file :" << *path << "  and filesize:" << order.file_size);

  // The request object is reused for the whole batch; every field that depends on the order is set
  // again here.
  std::memcpy(request.m_cid.data(), order.cid, id_size);
  request.m_local_path = *path;
  // Stays in network byte order, as inet_pton() delivers it.
  request.m_dest_ip = destination.s_addr;
  request.m_dest_port = order.port;
  request.m_file_size = order.file_size;

  if (hauler_ip_.empty()) {
    KX_LOG_ERROR(class_logger(), "hauler is not configured. don't know where it localted.");
    // Stored in the members, so the fallback and its message occur once and later orders use the
    // same address. The port is replaced along with it, even if one was set.
    hauler_ip_ = default_hauler_ip;
    hauler_port_ = default_hauler_port;
  }

  // A failed connect and a failed exchange both use up an attempt, but only the failed connect
  // starts `hauler`. Four failures include three pauses, 3 s in all at the default of 1000 ms.
  for (int attempt = 1; attempt <= attempts_per_order; ++attempt) {
    if (stop_requested()) return;
    const int socket = tcp_connect(hauler_ip_.c_str(), hauler_port_, io_timeout_seconds);
    if (socket < 0) {
      start_hauler(hauler_started);
    } else {
      // Attached only once connected: a connect broken off by the shutdown would read as
      // `hauler` missing and start it.
      const bool adopted = socket_cut_.attach(socket);
      const bool answered = adopted && exchange(socket, request);
      // Detached before the close: the system may reuse the number at once, and a late cut would
      // then hit an unrelated descriptor.
      socket_cut_.detach(socket);
      ::close(socket);
      // Any valid answer ends the order, a refusal included. A socket that was not adopted means
      // that shutdown has begun, so there is no point in another attempt.
      if (answered || !adopted) return;
    }
    if (attempt < attempts_per_order) {
      // On a started thread the pause ends early on a stop. Otherwise the comma expression sleeps
      // the full pause and yields false, so the loop goes on.
      if (is_started() ? wait_for_stop(static_cast<std::uint32_t>(retry_pause_.count()))
                       : (std::this_thread::sleep_for(retry_pause_), false)) {
        return;
      }
    }
  }
  KX_LOG_ERROR(class_logger(), "remote maybe not reached.");
}

bool SendfilecReqSvrThread::exchange(int socket, const AdminCmdTransferFileReq& request) {
  if (!set_socket_timeouts(socket, io_timeout_seconds)) return false;
  if (!AdminCommand::send_command(socket, request)) return false;
  if (!await_answer(socket)) return false;
  const std::unique_ptr<AdminCommand> answer = AdminCommand::recv_command(socket);
  // The type check is what makes the cast below valid.
  if (!answer || answer->cmdtype() != AdminCmdTransferFileRsp::k_code) return false;
  const auto& response = static_cast<const AdminCmdTransferFileRsp&>(*answer);
  if (response.accepted()) {
    KX_LOG_INFO(class_logger(), "send cmd success.");
  } else {
    KX_LOG_ERROR(class_logger(), "recv rsp cmd, status error: " << response.m_result);
  }
  // True even for an error status: `hauler` has decided, and sending the order again is meant for
  // lost exchanges only.
  return true;
}

bool SendfilecReqSvrThread::await_answer(int socket) {
  using clock = std::chrono::steady_clock;
  const clock::time_point deadline = clock::now() + std::chrono::seconds(io_timeout_seconds);
  for (;;) {
    if (stop_requested()) return false;
    // Rounded up so that a last fraction of a millisecond still gets a poll instead of counting as
    // expired.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) return false;
    pollfd p{socket, POLLIN, 0};
    // With 10 s in all and slices of 200 ms, a stop is noticed within about one slice; the last
    // slice is cut down to the time left.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, answer_slice).count()));
    // Readable, closed or failed: the receive tells which.
    if (ready > 0) return true;
    // A poll interrupted by a signal goes round again with the same deadline, so interruptions do
    // not lengthen the wait.
    if (ready < 0 && errno != EINTR) return false;
  }
}

void SendfilecReqSvrThread::start_hauler(bool& hauler_started) {
  // One start per batch, and none while the one started before is still coming up: each start
  // of a program that cannot bind its port only adds a process.
  if (hauler_started || launcher_->child_running()) return;
  // Set before the start is tried, so a failed start is not repeated for the other orders of this
  // batch.
  hauler_started = true;
  KX_LOG_WARN(class_logger(), "hauler is not runing. and now start [ " << launcher_->program() << " ]");
  std::string error;
  if (!launcher_->start(error)) {
    KX_LOG_ERROR(class_logger(), "cannot start " << launcher_->program() << ": " << error);
  }
}
