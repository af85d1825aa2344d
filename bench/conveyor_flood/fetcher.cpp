#include "fetcher.h"

#include "tests/peers/p2p/p2p_peer.h"

#include <chrono>
#include <thread>

namespace {

// One fetch; the problem when it failed, empty when the data came whole.
std::string fetch_once(const Endpoint& to, const std::string& source, const Fetch_Target& target,
                       std::uint64_t position) {
  using namespace p2ppeer;
  const Peer::ms wait(5000);
  Peer peer;
  if (!peer.connect(to.port, to.host, 0, source)) return "connect refused";
  peer.send(handshake_command(target.gcid, target.size));
  peer.send(interested_command());
  peer.send(request_command(position, target.length));
  auto hs = peer.read_response(wait);
  if (!hs) return "closed before the handshake's answer";
  if (hs->header.type != handshake_resp || hs->result != 0) return "handshake refused";
  if (!peer.read_response(wait)) return "no interested_resp";
  auto data = peer.read_response(wait);
  if (!data || data->header.type != request_resp || data->result != 0 || data->data.size() != target.length) {
    return "no whole data response";
  }
  return "";
}

}  // namespace

Fetch_Result fetch_repeatedly(const Endpoint& to, const std::string& source, const Fetch_Target& target,
                              double seconds, double interval_ms) {
  Fetch_Result r;
  const double end = now_ms() + seconds * 1000;
  double next = now_ms();
  std::uint64_t position = 0;
  while (now_ms() < end) {
    const double start = now_ms();
    const std::string problem = fetch_once(to, source, target, position);
    r.ms.push_back(now_ms() - start);
    ++r.fetches;
    if (!problem.empty()) {
      ++r.failed;
      if (r.first_problem.empty()) r.first_problem = problem;
    }
    position = (position + target.length) % (target.size - target.length + 1);
    next += interval_ms;
    const double pause = next - now_ms();
    if (pause > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(pause));
  }
  return r;
}
