// Times the publishing of a directory of small media files end to end (the file-list updater's
// scan, the identifiers and both records of every file, the catalogue on the service loop with
// its publish database rows and catalogue file), against `sha1sum` over the same files in the
// same run; then a rescan of the unchanged directory, which must compute no identifier again.
// Usage: publishing_bench [file count, default 10000] [file size in bytes, default 262144]
//                         [folder, default $TMPDIR or /tmp]
// KEEP_TREE=1 leaves the service's tree (records, log, database) in the folder for a look.
// The hubs that the published files are reported to keep their shipped names (which end in
// .invalid and do not resolve), as an installed service has them until an operator sets them;
// HUBS=numeric names them by address instead (127.0.0.1, a closed port). The host-name lookups
// that publishing cost are printed.
#include "platform/logging/log.h"
#include "platform/names/host_lookups.h"
#include "tessera/catalogue/file_list_updater.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/core/seed_host_app.h"
#include "tests/tessera/publishing_support/service_loop.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool make_files(const std::string& dir, int count, std::uint64_t size) {
  std::mt19937_64 gen(7);
  std::vector<std::uint64_t> bytes((size + 7) / 8);
  for (int i = 0; i < count; ++i) {
    // A hundred files a folder, as media libraries keep them.
    const std::string folder = dir + "/d" + std::to_string(i / 100);
    fs::create_directories(folder);
    for (auto& word : bytes) word = gen();
    const std::string path = folder + "/f" + std::to_string(i) + ".rm";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) return false;
    ::close(fd);
  }
  return true;
}

// Processor time (user and system) of this process's threads, or of its waited-for children.
double processor_seconds(int who) {
  rusage use{};
  ::getrusage(who, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Wall time of sha1sum over the files; `cpu` gets its processor time.
double time_sha1sum(const std::string& dir, double& cpu) {
  const std::string command = "find '" + dir + "' -type f -print0 | xargs -0 sha1sum > /dev/null";
  const double children = processor_seconds(RUSAGE_CHILDREN);
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  const double wall = seconds_since(start);
  cpu = processor_seconds(RUSAGE_CHILDREN) - children;
  return wall;
}

// Waits until `done` holds, up to an hour.
bool wait_for(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::hours(1);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::uint64_t qcid_writes(const std::string& sysfile) {
  std::uint64_t newest = 0;
  for (const auto& entry : fs::directory_iterator(sysfile)) {
    if (entry.path().extension() != ".qcid") continue;
    struct stat st{};
    if (::stat(entry.path().c_str(), &st) == 0) {
      newest = std::max<std::uint64_t>(newest, static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
                                                   static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
    }
  }
  return newest;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::uint64_t size = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 262144;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = argc > 3 ? argv[3] : (tmp != nullptr ? tmp : "/tmp");
  const std::string tree = base + "/publishing-bench-" + std::to_string(::getpid());
  for (const char* sub : {"bin", "conf", "dat", "stat", "sysfile", "log", "media"}) fs::create_directories(tree + "/" + sub);
  const std::string media = tree + "/media";
  std::printf("making %d files of %llu bytes in %s\n", count, static_cast<unsigned long long>(size), media.c_str());
  if (!make_files(media, count, size)) {
    std::fprintf(stderr, "cannot write the media files\n");
    return 1;
  }
  // The service's own settings.
  const char* hubs = std::getenv("HUBS");
  const bool numeric_hubs = hubs != nullptr && std::string(hubs) == "numeric";
  std::ofstream(tree + "/conf/seedhost.conf")
      << "system.file.path=../sysfile/\n"
      << (numeric_hubs ? "seedhost.hub.tel.host=127.0.0.1\nseedhost.hub.tel.port=9\n"
                         "seedhost.hub.cnc.host=127.0.0.1\nseedhost.hub.cnc.port=9\n"
                       : "");
  // The service's shipped logging, into the tree.
  fs::copy_file(std::string(KX_STAGE_DIR) + "/conf/log4c_seedhost.properties", tree + "/conf/log4c_seedhost.properties");
  fs::current_path(tree + "/bin");
  kxlog::configure("../conf/log4c_seedhost.properties");
  SeedHostApp& app = SeedHostApp::instance();
  app.set_config_file_name("../conf/seedhost.conf");
  app.load_conf();

  // The files just made reach the disk first: neither side then pays for writing them back.
  ::sync();
  double sha1sum_cpu = 0;
  time_sha1sum(media, sha1sum_cpu);  // the files are in the cache for both
  const double sha1sum = time_sha1sum(media, sha1sum_cpu);

  SeedFileList live;
  int failures = 0;
  {
    publishing_test::Service_Loop service(live, SeedFileList::catalogue_file,
                                          ACE_Time_Value(Catalogue_File_Saver::default_delay_seconds));
    FileListUpdater updater(live);
    updater.set_running(true);
    updater.start();

    // The updater's part ends when it writes its loaded-index dump; the service loop's when the
    // catalogue holds every file.
    const std::string dump = tree + "/stat/last_loaded_seedfiles";
    const double cpu_before = processor_seconds(RUSAGE_SELF);
    const std::uint64_t lookups_before = names::Host_Lookups::shared().lookups_begun();
    auto start = Clock::now();
    updater.request_scan_dir(media, true);
    if (!wait_for([&] { return fs::exists(dump); })) ++failures;
    const double loaded_by_updater = seconds_since(start);
    if (!wait_for([&] { return live.count_loaded() == count && service.idle(); })) ++failures;
    if (!service.commit_rows()) ++failures;  // the last rows reach the publish database
    const double publish = seconds_since(start);
    const double publish_cpu = processor_seconds(RUSAGE_SELF) - cpu_before;
    const std::uint64_t lookups = names::Host_Lookups::shared().lookups_begun() - lookups_before;
    const auto posts = service.posts().size();
    const std::uint64_t last_qcid = qcid_writes(tree + "/sysfile");

    fs::remove(dump);
    start = Clock::now();
    updater.request_scan_dir(media, true);
    if (!wait_for([&] { return fs::exists(dump); })) ++failures;
    const double rescan = seconds_since(start);
    const bool recomputed = service.posts().size() != posts || qcid_writes(tree + "/sysfile") != last_qcid;
    updater.terminate();

    std::printf("hub hosts:                %s\n", numeric_hubs ? "127.0.0.1 (HUBS=numeric)" : "the shipped names (.invalid)");
    std::printf("host-name lookups begun while publishing: %llu\n", static_cast<unsigned long long>(lookups));
    std::printf("sha1sum over the files:   %8.3f s\n", sha1sum);
    std::printf("publish end to end:       %8.3f s  (%.2f x sha1sum, %.0f files/s)\n", publish, publish / sha1sum,
                count / publish);
    std::printf("  of which the updater:   %8.3f s  (scan, identifiers, records)\n", loaded_by_updater);
    // Less swayed by other work on the machine than the times: what both cost the processors.
    std::printf("processor time, publish:  %8.3f s  (%.2f x sha1sum's %.3f s)\n", publish_cpu,
                publish_cpu / sha1sum_cpu, sha1sum_cpu);
    std::printf("rescan of the unchanged:  %8.3f s  (%.2f x sha1sum)\n", rescan, rescan / sha1sum);
    std::printf("identifiers computed again by the rescan: %s\n", recomputed ? "yes" : "none");
    if (recomputed || live.count_loaded() != count) ++failures;
  }
  fs::current_path(base);
  if (!std::getenv("KEEP_TREE")) fs::remove_all(tree);
  return failures == 0 ? 0 : 1;
}
