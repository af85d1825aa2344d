// Loopback echo benchmark of the event loop: the same clients drive, in one run, an echo server
// on the proactor layer and a minimal echo server on plain edge-triggered epoll. For every
// number of connections and message size it runs the two servers in turn (which one goes first
// alternates from round to round), warms up until every connection has had a message echoed,
// then measures messages/s, the p50 and p99 round-trip times and the server thread's processor
// time per message. Each figure is the median of the rounds; the layer's is printed as a ratio
// to the plain loop's, against the goals.
//
//   proactor_echo_bench [--seconds S] [--warmup S] [--rounds R] [--clients N]
//                       [--connections 1,200,1000,4000] [--sizes 64,65536] [--server both|layer|plain]
//                       [--server-cpu C] [--client-cpus C,C...]
//
// On a shared machine, pin the server thread and the client threads to distinct cores
// (--server-cpu, --client-cpus) so that the two servers meet the same placement.
#include "echo_bench_clients.h"
#include "echo_bench_servers.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using echobench::Client_Thread;
using Clock = std::chrono::steady_clock;

struct Options {
  double seconds = 2;
  double warmup = 1;
  int rounds = 5;
  int clients = 2;
  std::vector<int> connections{1, 200, 1000, 4000};
  std::vector<std::size_t> sizes{64, 64 * 1024};
  bool layer = true;
  bool plain = true;
  int server_cpu = -1;            // none: wherever the scheduler puts it
  std::vector<int> client_cpus;   // client thread t runs on client_cpus[t % size]
};

struct Figures {
  double messages_per_s = 0;
  double p50_us = 0;
  double p99_us = 0;
  double cpu_us_per_message = 0;
};

struct Goal {
  double throughput;  // at least
  double p99;         // at most
  double cpu;         // at most
};

// The goals by number of connections; none for a single connection.
const Goal* goal_for(int connections) {
  static const Goal few{0.95, 1.2, 1.1};
  static const Goal many{0.9, 1.3, 1.1};
  if (connections >= 1000) return &many;
  if (connections >= 200) return &few;
  return nullptr;
}

double percentile(std::vector<std::uint32_t>& v, double p) {
  if (v.empty()) return 0;
  auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k] / 1e3;
}

template <class Server>
Figures measure(const Options& o, int connections, std::size_t size) {
  Server server;
  std::atomic<unsigned short> port{0};
  std::thread server_thread([&] {
    ::pthread_setname_np(::pthread_self(), Server::thread_name);
    echobench::pin_to(o.server_cpu);
    server.run(port);
  });
  while (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  clockid_t server_clock;
  if (::pthread_getcpuclockid(server_thread.native_handle(), &server_clock) != 0) {
    std::fprintf(stderr, "no processor clock for the server thread\n");
    std::exit(1);
  }
  auto server_cpu_seconds = [&] {
    timespec t{};
    ::clock_gettime(server_clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };

  int threads = std::min(o.clients, connections);
  std::vector<std::unique_ptr<Client_Thread>> clients;
  for (int t = 0; t < threads; ++t) {
    int share = connections / threads + (t < connections % threads ? 1 : 0);
    int cpu = o.client_cpus.empty() ? -1 : o.client_cpus[static_cast<std::size_t>(t) % o.client_cpus.size()];
    clients.push_back(std::make_unique<Client_Thread>(port, share, size, cpu));
    clients.back()->start();
  }
  auto sum = [&](auto what) {
    std::uint64_t total = 0;
    for (auto& c : clients) total += static_cast<std::uint64_t>(what(*c));
    return total;
  };

  // Warm-up: every connection made and echoing, and the minimum time passed.
  auto warm_until = Clock::now() + std::chrono::duration<double>(o.warmup);
  auto give_up = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < warm_until ||
         sum([](const Client_Thread& c) { return c.echoed_connections(); }) < static_cast<std::uint64_t>(connections)) {
    if (Clock::now() > give_up) {
      std::fprintf(stderr, "warm-up: not every connection echoed within 120 s\n");
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  for (auto& c : clients) c->record(true);
  double cpu_start = server_cpu_seconds();
  std::uint64_t first = sum([](const Client_Thread& c) { return c.messages(); });
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  double cpu = server_cpu_seconds() - cpu_start;
  std::uint64_t last = sum([](const Client_Thread& c) { return c.messages(); });
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& c : clients) c->record(false);

  for (auto& c : clients) c->finish();
  server.stop();
  server_thread.join();

  std::vector<std::uint32_t> trips;
  for (auto& c : clients) trips.insert(trips.end(), c->round_trips().begin(), c->round_trips().end());
  auto count = static_cast<double>(last - first);
  Figures f;
  f.messages_per_s = count / elapsed;
  f.p50_us = percentile(trips, 0.50);
  f.p99_us = percentile(trips, 0.99);
  f.cpu_us_per_message = count > 0 ? cpu / count * 1e6 : 0;
  return f;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Figures median_of(const std::vector<Figures>& rounds) {
  auto pick = [&](double Figures::*field) {
    std::vector<double> v;
    for (const Figures& f : rounds) v.push_back(f.*field);
    return median(v);
  };
  return {pick(&Figures::messages_per_s), pick(&Figures::p50_us), pick(&Figures::p99_us),
          pick(&Figures::cpu_us_per_message)};
}

std::vector<long> parse_list(const char* text) {
  std::vector<long> out;
  for (const char* p = text; *p;) {
    char* end;
    long n = std::strtol(p, &end, 10);
    if (end == p) break;
    out.push_back(n);
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const char* name = argv[i];
    const char* value = argv[i + 1];
    if (!std::strcmp(name, "--seconds")) o.seconds = std::atof(value);
    else if (!std::strcmp(name, "--warmup")) o.warmup = std::atof(value);
    else if (!std::strcmp(name, "--rounds")) o.rounds = std::max(1, std::atoi(value));
    else if (!std::strcmp(name, "--clients")) o.clients = std::max(1, std::atoi(value));
    else if (!std::strcmp(name, "--connections")) {
      o.connections.clear();
      for (long n : parse_list(value)) o.connections.push_back(static_cast<int>(std::max(1L, n)));
    } else if (!std::strcmp(name, "--sizes")) {
      o.sizes.clear();
      for (long n : parse_list(value)) o.sizes.push_back(static_cast<std::size_t>(std::clamp(n, 1L, 65536L)));
    } else if (!std::strcmp(name, "--server-cpu")) {
      o.server_cpu = std::atoi(value);
    } else if (!std::strcmp(name, "--client-cpus")) {
      for (long n : parse_list(value)) o.client_cpus.push_back(static_cast<int>(n));
    } else if (!std::strcmp(name, "--server")) {
      o.layer = std::strcmp(value, "plain") != 0;
      o.plain = std::strcmp(value, "layer") != 0;
    }
  }
  return o;
}

// Every connection costs a descriptor on each side, and both sides live in this process.
void raise_descriptor_limit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

const char* verdict(bool ok) { return ok ? "ok" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  raise_descriptor_limit();
  std::printf("loopback echo, %d client threads, %.1f s warm-up at least, %.1f s measured, median of %d rounds\n",
              o.clients, o.warmup, o.seconds, o.rounds);
  std::printf("%6s %6s %-9s %12s %9s %9s %11s\n", "conns", "bytes", "server", "messages/s", "p50 us", "p99 us",
              "cpu us/msg");
  std::vector<std::string> missed;
  for (std::size_t size : o.sizes) {
    for (int connections : o.connections) {
      std::vector<Figures> layer, plain;
      for (int r = 0; r < o.rounds; ++r) {
        bool layer_first = r % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
          if (layer_first == (turn == 0)) {
            if (o.layer) layer.push_back(measure<echobench::Layer_Server>(o, connections, size));
          } else if (o.plain) {
            plain.push_back(measure<echobench::Plain_Server>(o, connections, size));
          }
        }
      }
      Figures l = median_of(layer), p = median_of(plain);
      for (auto [name, f, shown] : {std::tuple{"proactor", l, o.layer}, std::tuple{"plain", p, o.plain}}) {
        if (!shown) continue;
        std::printf("%6d %6zu %-9s %12.0f %9.1f %9.1f %11.2f\n", connections, size, name, f.messages_per_s, f.p50_us,
                    f.p99_us, f.cpu_us_per_message);
      }
      if (!o.layer || !o.plain) continue;
      double throughput = l.messages_per_s / p.messages_per_s;
      double p50 = l.p50_us / p.p50_us;
      double p99 = l.p99_us / p.p99_us;
      double cpu = l.cpu_us_per_message / p.cpu_us_per_message;
      std::printf("%6d %6zu ratio     throughput %.3f  p50 %.3f  p99 %.3f  cpu/msg %.3f", connections, size,
                  throughput, p50, p99, cpu);
      if (const Goal* g = goal_for(connections)) {
        bool ok_t = throughput >= g->throughput, ok_p = p99 <= g->p99, ok_c = cpu <= g->cpu;
        std::printf("   goal >=%.2f %s, <=%.1f %s, <=%.1f %s", g->throughput, verdict(ok_t), g->p99, verdict(ok_p),
                    g->cpu, verdict(ok_c));
        if (!(ok_t && ok_p && ok_c)) missed.push_back(std::to_string(connections) + "x" + std::to_string(size));
      }
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  if (o.layer && o.plain) {
    if (missed.empty()) {
      std::printf("every cell within the goals\n");
    } else {
      std::printf("outside the goals:");
      for (const std::string& m : missed) std::printf(" %s", m.c_str());
      std::printf("\n");
    }
  }
  return 0;
}
