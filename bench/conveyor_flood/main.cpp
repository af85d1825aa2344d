// conveyor_flood: drives a P2P server the way that hurt it, and says whether it held.
//   conveyor_flood fetch  --port P --gcid HEX --size N [--length L] [--source A] [--seconds S] [--interval-ms I]
//   conveyor_flood flood  (as fetch) --flood-source A --flood-connections N
//   conveyor_flood short  --port P --gcid HEX --size N [--length L] [--source A] [--reference-source A] [--seconds S]
//   conveyor_flood rate   --port P --gcid HEX --size N [--length L] --sources A,B,.. --rate R [--seconds S]
//   conveyor_flood silent-dns --listen A [--seconds S]
// fetch: a well-behaved peer's fetches, each on a new connection, timed. flood: the same while
// one address holds N connections and opens each again as soon as it is closed (goal: every
// fetch through within 1 s). short: one client's short sessions back to back, against conveyor
// and against a plain reference server (goal: none refused; the rate's ratio to the
// reference's). rate: short sessions begun R a second from several addresses (goal: none
// refused). silent-dns: a name server that takes queries and never answers.
// One line of figures per run; exit code 0 when the goal was met.
#include "fetcher.h"
#include "flood.h"
#include "reference_server.h"
#include "short_sessions.h"
#include "silent_dns.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

std::string hex_to_bytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: conveyor_flood fetch|flood|short|rate --port P --gcid HEX --size N [--length L] [--source A]\n"
               "         [--seconds S] [--interval-ms I] [--flood-source A --flood-connections N] [--sources A,B --rate R]\n"
               "       conveyor_flood silent-dns --listen A [--seconds S]\n");
  return 2;
}

void print_fetches(Fetch_Result& f) {
  std::uint64_t over = 0;
  double worst = 0;
  for (double ms : f.ms) {
    if (ms > 1000) ++over;
    if (ms > worst) worst = ms;
  }
  std::printf("fetches=%llu failed=%llu over_1s=%llu p50_ms=%.2f p99_ms=%.2f max_ms=%.2f",
              static_cast<unsigned long long>(f.fetches), static_cast<unsigned long long>(f.failed),
              static_cast<unsigned long long>(over), percentile(f.ms, 0.5), percentile(f.ms, 0.99), worst);
}

void print_short(const char* label, const Short_Result& r) {
  std::printf("%ssessions=%llu served=%llu refused=%llu failed=%llu max_live=%llu per_s=%.0f", label,
              static_cast<unsigned long long>(r.sessions), static_cast<unsigned long long>(r.served),
              static_cast<unsigned long long>(r.refused), static_cast<unsigned long long>(r.failed),
              static_cast<unsigned long long>(r.max_live), r.seconds > 0 ? static_cast<double>(r.sessions) / r.seconds : 0);
}

bool all_within_a_second(const Fetch_Result& f) {
  if (f.failed != 0 || f.fetches == 0) return false;
  for (double ms : f.ms) {
    if (ms > 1000) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  std::map<std::string, std::string> o;
  for (int i = 2; i + 1 < argc; i += 2) o[argv[i]] = argv[i + 1];
  auto number = [&](const char* key, double fallback) { return o.count(key) ? std::strtod(o[key].c_str(), nullptr) : fallback; };
  const double seconds = number("--seconds", 10);

  if (mode == "silent-dns") {
    if (!o.count("--listen")) return usage();
    const long queries = run_silent_dns(o["--listen"], seconds);
    std::printf("queries=%ld\n", queries);
    return queries < 0 ? 1 : 0;
  }

  // Thousands of connections need as many descriptors.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  Endpoint to;
  to.port = static_cast<std::uint16_t>(number("--port", 0));
  if (o.count("--host")) to.host = o["--host"];
  Fetch_Target target;
  target.gcid = hex_to_bytes(o["--gcid"]);
  target.size = static_cast<std::uint64_t>(number("--size", 0));
  target.length = static_cast<std::uint64_t>(number("--length", 65536));
  const std::string source = o.count("--source") ? o["--source"] : "";
  if (to.port == 0 || target.gcid.size() != 20 || target.size < target.length) return usage();

  if (mode == "fetch" || mode == "flood") {
    std::unique_ptr<Flood> flood;
    if (mode == "flood") {
      flood = std::make_unique<Flood>(to, o["--flood-source"], static_cast<int>(number("--flood-connections", 1000)));
      flood->start();
    }
    Fetch_Result f = fetch_repeatedly(to, source, target, seconds, number("--interval-ms", 100));
    print_fetches(f);
    if (flood) {
      const Flood_Result r = flood->stop();
      std::printf(" flood_connects=%llu flood_refused=%llu flood_closed_later=%llu flood_connect_errors=%llu",
                  static_cast<unsigned long long>(r.connects), static_cast<unsigned long long>(r.refused),
                  static_cast<unsigned long long>(r.closed_later), static_cast<unsigned long long>(r.connect_errors));
    }
    std::printf("\n");
    if (f.failed != 0) std::fprintf(stderr, "first problem: %s\n", f.first_problem.c_str());
    return (mode == "flood" ? all_within_a_second(f) : f.failed == 0 && f.fetches > 0) ? 0 : 1;
  }
  if (mode == "short") {
    const Short_Result served = back_to_back(to, source, target, seconds);
    Reference_Server reference;
    // From an address of its own: the first run leaves its client ports in TIME_WAIT.
    const std::string reference_source = o.count("--reference-source") ? o["--reference-source"] : "127.0.0.12";
    const Short_Result plain = back_to_back(Endpoint{"127.0.0.1", reference.port()}, reference_source, target, seconds);
    print_short("", served);
    print_short(" reference_", plain);
    const double ratio = plain.sessions > 0 && plain.seconds > 0 && served.seconds > 0
                             ? (static_cast<double>(served.sessions) / served.seconds) /
                                   (static_cast<double>(plain.sessions) / plain.seconds)
                             : 0;
    std::printf(" RATIO=%.2f\n", ratio);
    return served.refused == 0 && served.failed == 0 ? 0 : 1;
  }
  if (mode == "rate") {
    const std::vector<std::string> sources = split(o["--sources"]);
    if (sources.empty()) return usage();
    const Short_Result r = at_rate(to, sources, target, number("--rate", 2000), seconds);
    print_short("", r);
    std::printf("\n");
    return r.refused == 0 && r.failed == 0 ? 0 : 1;
  }
  return usage();
}
