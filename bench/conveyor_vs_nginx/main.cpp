// conveyor_load: drives one server with range requests and prints one line of figures.
//   conveyor_load --protocol p2p|http --port P --manifest FILE [--mode load|sweep|burst]
//                 [--connections N] [--request-size BYTES] [--requests R] [--seconds S] [--seed X]
//                 [--stall-seconds S]
// Output: "requests= bytes= seconds= mbps= p50_us= p99_us= errors= admitted= refused=".
// Exit code 0 when every answer was right (refusals count as right only in burst mode).
#include "http_range_adapter.h"
#include "load_driver.h"
#include "p2p_adapter.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

// Returns the exit code for a bad command line, so that main can return the call itself; 1 is kept
// for a run that went wrong.
int usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s --protocol p2p|http --port P --manifest FILE [--mode load|sweep|burst] [--connections N]\n"
               "       [--request-size BYTES] [--requests R] [--seconds S] [--seed X] [--host H] [--stall-seconds S]\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Load_Options options;
  std::string protocol;
  std::string manifest;
  // Arguments are taken in pairs of key and value, hence the step of two.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--protocol") protocol = value;
    else if (key == "--port") options.port = static_cast<std::uint16_t>(std::strtoul(value, nullptr, 10));
    else if (key == "--manifest") manifest = value;
    else if (key == "--host") options.host = value;
    else if (key == "--connections") options.connections = std::max(1, std::atoi(value));
    else if (key == "--request-size") options.request_size = std::max<std::uint64_t>(1, std::strtoull(value, nullptr, 10));
    else if (key == "--requests") options.requests = std::strtoull(value, nullptr, 10);
    else if (key == "--seconds") options.seconds = std::strtod(value, nullptr);
    else if (key == "--seed") options.seed = std::strtoull(value, nullptr, 10);
    else if (key == "--stall-seconds") options.stall_seconds = std::max(1.0, std::strtod(value, nullptr));
    else if (key == "--mode") {
      const std::string mode = value;
      if (mode == "load") options.mode = Load_Options::load;
      else if (mode == "sweep") options.mode = Load_Options::sweep;
      else if (mode == "burst") options.mode = Load_Options::burst;
      else return usage(argv[0]);
    } else {
      return usage(argv[0]);
    }
  }
  // Port 0 stands for a missing option or one that is no number, since strtoul gives 0 for both.
  if ((protocol != "p2p" && protocol != "http") || options.port == 0 || manifest.empty()) return usage(argv[0]);
  // A load run without a count or a time would never stop asking. Sweep and burst end by
  // themselves, at the end of each file or after one answer.
  if (options.mode == Load_Options::load && options.requests == 0 && options.seconds <= 0) options.seconds = 3;

  // Thousands of connections need as many descriptors.
  rlimit limit{};
  // A process may raise its soft limit up to the hard one without privileges. A failure here is
  // not fatal: sockets beyond the limit are then reported as errors by the driver.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  std::string error;
  auto files = Target_Files::load(manifest, error);
  if (!files) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  P2P_Adapter p2p;
  Http_Range_Adapter http;
  // The cast gives both arms of the conditional a common base type, so the reference binds to the
  // adapter itself. The driver keeps that reference, so both adapters are declared before it and
  // outlive it.
  const Protocol_Adapter& adapter = protocol == "p2p" ? static_cast<const Protocol_Adapter&>(p2p) : http;
  Load_Driver driver(options, *files, adapter);
  Load_Result r = driver.run();

  // Millions of bytes per second, not bits: 500000000 bytes in 2 s give 250.0. elapsed is 0 when
  // no answer was completed.
  const double mbps = r.elapsed > 0 ? static_cast<double>(r.bytes) / r.elapsed / 1e6 : 0;
  const double p50 = percentile(r.latencies_us, 0.50);
  const double p99 = percentile(r.latencies_us, 0.99);
  std::printf("requests=%llu bytes=%llu seconds=%.3f mbps=%.1f p50_us=%.0f p99_us=%.0f errors=%llu admitted=%llu "
              "refused=%llu\n",
              static_cast<unsigned long long>(r.requests), static_cast<unsigned long long>(r.bytes), r.elapsed, mbps,
              p50, p99, static_cast<unsigned long long>(r.errors), static_cast<unsigned long long>(r.admitted),
              static_cast<unsigned long long>(r.refused));
  // Goes to stderr, so stdout keeps its single line of figures.
  if (r.errors > 0) std::fprintf(stderr, "first problem: %s\n", r.first_problem.c_str());
  // At least one complete answer is required: a burst in which every connection was refused has no
  // errors but still exits with 1.
  return r.errors == 0 && r.requests > 0 ? 0 : 1;
}
