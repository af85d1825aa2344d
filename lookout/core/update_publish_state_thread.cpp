/*
 * Polls the publish service from a worker thread until it reports state 0. Each round of `run`
 * waits, then `poll_once` has `query_scan_state` make one exchange, which yields the numbers and a
 * packed name list. `finished_names` unpacks that list, each name goes to the refresh callback,
 * and the numbers go to the window through `ui_sink`. A failed round is logged and the next one
 * tries again on a new connection.
 */
#include "lookout/core/update_publish_state_thread.h"

#include "common/c2s/get_scan_rate.h"
#include "common/little_endian.h"
#include "lookout/c2scomand/c2s_command_factory.h"
#include "lookout/core/c2s_connection.h"
#include "lookout/core/server_info.h"

#include <exception>
#include <memory>
#include <utility>

namespace {

// Does no bounds check: the caller must know that `at` + 4 lies within `bytes`.
std::uint32_t u32_at(std::string_view bytes, std::uint64_t at) {
  return little_endian::load_u32(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
}

}  // namespace

// Starts nothing; the owner calls `start` afterwards. The members are const from here on, so the
// thread reads them without a lock. `refresh` may be empty, but `endpoint` is called at every poll
// and must hold a function.
CUpdatePublishStateThread::CUpdatePublishStateThread(Endpoint_Source endpoint, Refresh_File refresh,
                                                     int timeout_seconds, std::chrono::milliseconds poll_interval)
    : endpoint_(std::move(endpoint)),
      refresh_(std::move(refresh)),
      timeout_seconds_(timeout_seconds),
      poll_interval_(poll_interval) {}

// `run` uses the members: the thread must end before they go.
CUpdatePublishStateThread::~CUpdatePublishStateThread() { stop(); }

void CUpdatePublishStateThread::run() {
  // The wait comes first, so the first poll runs one interval after the start, and a stop
  // signalled during the wait ends the loop without another poll.
  while (!wait_stop(poll_interval_)) {
    // A poll that throws (no memory, a failing refresh or window) is one failed poll: were the
    // thread to end, the owner would take publishing as finished.
    try {
      poll_once();
    } catch (const std::exception& e) {
      KX_LOG_ERROR(class_logger(), "poll failed: " << e.what());
    } catch (...) {
      KX_LOG_ERROR(class_logger(), "poll failed by an exception of unknown type");
    }
  }
}

void CUpdatePublishStateThread::poll_once() {
  PublishProgress progress;
  std::string names;
  // A failed exchange sends nothing to the window, which keeps the numbers of the last good poll.
  if (!query_scan_state(progress, names)) {
    KX_LOG_ERROR(class_logger(), "GetScanStateRespCmd() failed. ");
    return;
  }
  KX_LOG_INFO(class_logger(), "state: " << progress.state << "; total_file_num: " << progress.total_file_num
                                        << "; total_pubedfile_num: " << progress.total_pubedfile_num
                                        << "; file_num: " << progress.file_num
                                        << "; cur_file_idx: " << progress.cur_file_idx
                                        << "; total_block_num: " << progress.total_block_num
                                        << "; cur_block: " << progress.cur_block);
  if (progress.state == 0) {
    KX_LOG_INFO(class_logger(), "Publish Movies is Finished.");
    // Comes before `signal_stop`: if it throws, `run` logs the failure and polls again instead of
    // ending with the request unmade.
    ui_sink::sync_seed_file_info();
    // The next wait returns at once; this answer's names and numbers still go out.
    signal_stop();
  }
  // The log line reads the count itself, so its four bytes must be there before `finished_names`
  // makes its own checks.
  if (names.size() >= 4) {
    KX_LOG_INFO(class_logger(), "num=" << u32_at(names, 0) << ", string size=" << names.size());
    for (std::string& name : finished_names(names)) {
      KX_LOG_INFO(class_logger(), "file=" << name);
      if (refresh_) refresh_(name);
      // Moved only after the refresh has used the name. Each pass overwrites the last, so the
      // window gets the final name of the list.
      progress.last_name = std::move(name);
    }
  }
  ui_sink::update_publish_progress(progress);
}

bool CUpdatePublishStateThread::query_scan_state(PublishProgress& progress, std::string& names) {
  const Monitor_Endpoint endpoint = endpoint_();
  // Not attached to the stop's cut: a stop during a poll lets it finish, names and progress
  // included, each step bounded by the poller's own short time-outs.
  C2S_Connection connection(timeout_seconds_);
  int error = 0;
  if (!connection.connect(endpoint.dial_ip(), endpoint.port, error)) {
    KX_LOG_INFO(class_logger(), "GetScanStateRespCmd connect " << endpoint.dial_ip() << ":" << endpoint.port
                                                               << " error. " << error);
    // The flag follows the connect alone: a send, read or decode that fails later leaves it at 0.
    server_info().service_unreachable = 1;
    return false;
  }
  server_info().service_unreachable = 0;
  std::vector<std::uint8_t> body;
  if (!connection.send(GetScanRate()) || !connection.read_frame(body, k_max_answer)) return false;
  std::uint8_t header[c2s::k_length_field_size];
  // The decoder takes the length field and the body separately, so the field is rebuilt from the
  // size of the body received. With answers limited to `k_max_answer`, 16 MiB, that size also fits
  // the signed 32-bit argument below.
  little_endian::store(header, body.size(), sizeof header);
  const std::unique_ptr<C2SCommand> decoded = console::C2SCommandFactory::decode_command(
      header, sizeof header, body.data(), static_cast<std::int32_t>(body.size()));
  // The type must be checked before the `static_cast`, which checks nothing itself.
  if (!decoded || decoded->cmdtype() != GetScanRateResp::k_type) return false;
  auto* answer = static_cast<GetScanRateResp*>(decoded.get());
  progress.state = answer->m_stat;
  progress.total_file_num = answer->m_total_filenum;
  progress.total_pubedfile_num = answer->m_release_filenum;
  progress.file_num = answer->m_filenum;
  progress.cur_file_idx = answer->m_fileindex;
  progress.total_block_num = answer->m_total_block;
  progress.cur_block = answer->m_cur_block;
  progress.last_name.clear();
  names = std::move(answer->m_filepath);
  return true;
}

// For the names "ab" and "c" the list has 4 + (4 + 2) + (4 + 1) = 15 bytes, more than 2 x 4 + 4 =
// 12, so it is read. The lengths are then found at offsets 4 and 10, and `at` ends at 15. The
// names are copies and may outlive `list`.
std::vector<std::string> CUpdatePublishStateThread::finished_names(std::string_view list) {
  std::vector<std::string> names;
  if (list.size() < 4) return names;
  const std::uint64_t count = u32_at(list, 0);
  // In 64 bits: count x 4 + 4 wraps 32 bits for counts near 2^30.
  if (count == 0 || list.size() <= count * 4 + 4) return names;
  std::uint64_t at = 4;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 4 > list.size()) break;
    const std::uint64_t length = u32_at(list, at);
    at += 4;
    // `at` and `length` are 64 bits wide, so even a length near 2^32 cannot wrap the sum and pass
    // this test.
    if (at + length > list.size()) break;
    names.emplace_back(list.substr(at, length));
    at += length;
  }
  return names;
}
