#include "tessera/catalogue/monitor_pub_dir_thread.h"

#include "common/config/config_reader.h"
#include "platform/files/atomic_file.h"
#include "tessera/catalogue/directory_walk.h"
#include "tessera/catalogue/publisher.h"
#include "tessera/catalogue/scanstat.h"
#include "tessera/catalogue/seed_file_info.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tessera/core/path_helpers.h"
#include "tessera/core/play_urls.h"
#include "tessera/core/seed_host_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

namespace {

constexpr std::uint64_t kLeastAutoPublishSize = 131072;
constexpr const char* kDefaultUrlFile = "../dat/auto_url.txt";
// Bytes of the play-URL file made under the catalogue's lock at a time.
constexpr std::size_t kUrlFilePieceBytes = 64 * 1024;

bool make_parent_dirs(const std::string& file) { return make_dirs(get_parent_dir(file)); }

}  // namespace

MonitorPubDirThread& MonitorPubDirThread::instance() {
  static MonitorPubDirThread* thread = new MonitorPubDirThread(live_seedfile_list(), [](const std::vector<std::string>& paths) {
    Publisher::instance().add_files(paths);
  });
  return *thread;
}

MonitorPubDirThread::MonitorPubDirThread(SeedFileList& catalogue, Publish_Paths publish)
    : catalogue_(catalogue), publish_(std::move(publish)) {}

MonitorPubDirThread::~MonitorPubDirThread() { terminate(); }

void MonitorPubDirThread::run() {
  SeedHostApp& app = SeedHostApp::instance();
  const std::int64_t walk_interval = app.get_int("seedhost.scan.pubdir.inertval.second", 3600);
  const std::int64_t write_interval = app.get_int("seedhost.output.url.inertval.second", 3600);
  std::int64_t last_walk = std::time(nullptr);
  std::int64_t last_write = last_walk;
  // The loop ends only on a stop request; the 100 ms wait is where it notices one.
  do {
    const std::int64_t now = std::time(nullptr);
    if (now > last_walk + walk_interval) {
      last_walk = now;
      scan_pub_dir();
    }
    if (now > last_write + write_interval) {
      last_write = now;
      write_url_file();
    }
  } while (!wait_for_stop(100));
}

int MonitorPubDirThread::scan_pub_dir() {
  SeedHostApp& app = SeedHostApp::instance();
  const std::string dir = app.get_string("seedhost.scan.pubdir", "");
  if (dir.empty()) return 0;
  const bool only_media = app.get_int("seedhost.load.only.media.file", 1) != 0;

  std::vector<ScannedFile> found;
  walk_directory(
      dir, true,
      [&](const std::string& path, std::uint64_t size) {
        if (size < kLeastAutoPublishSize) {
          KX_LOG_INFO(class_logger(), "file '" << path << "' is not valid seed file, skip it.");
        } else if (only_media && !is_media_file(path)) {
          KX_LOG_DEBUG(class_logger(), "seed file '" << path << "' is not media file.");
        } else {
          found.push_back({path, size});
        }
      },
      [this] { return is_started() && wait_for_stop(0); });

  std::vector<std::string> queued;
  for (const ScannedFile& file : found) {
    if (is_file_busy(file.path)) {
      KX_LOG_INFO(class_logger(), "filepath=" << file.path << ", has be used!!!");
      continue;
    }
    auto known = known_files_.find(file.path);
    if (known != known_files_.end()) {
      if (known->second.size == file.size) continue;
      known->second = file;
      queued.push_back(file.path);
      continue;
    }
    std::uint64_t recorded_size = 0;
    std::string url;
    if (!read_idx_info(file.path, recorded_size, url)) {
      known_files_[file.path] = file;
      queued.push_back(file.path);
      continue;
    }
    KX_LOG_TRACE(class_logger(), "load published file :" << file.path << ", qumaurl=" << url);
    if (recorded_size < file.size) {
      KX_LOG_INFO(class_logger(), "load published file :" << file.path << ", idx filesize=" << recorded_size
                                                          << " but now filesize=" << file.size);
      known_files_[file.path] = file;
      queued.push_back(file.path);
    }
  }
  if (!queued.empty()) {
    scanstat::instance().set_scan_stat(SCAN_SCANNING);
    publish_(queued);
    scanstat::instance().set_scan_stat(SCAN_IDLE);
  }
  return static_cast<int>(queued.size());
}

int MonitorPubDirThread::write_url_file() {
  SeedHostApp& app = SeedHostApp::instance();
  std::string path = app.get_string("seedhost.url.output.path", kDefaultUrlFile);
  if (path.empty()) return -1;
  if (!make_parent_dirs(path)) {
    path = kDefaultUrlFile;
    if (!make_parent_dirs(path)) return -1;
  }
  // Written a piece at a time, each made under the catalogue's lock from the records in place
  // and written outside it: neither a copy of the catalogue nor the whole file stands in memory.
  // The service thread goes on changing the catalogue between pieces; the file holds the
  // records that were there when it began and are still there when their piece is made.
  const std::string prefix = quma_url_prefix(app);
  const std::uint32_t end = catalogue_.next_key();
  int count = 0;
  std::optional<std::uint32_t> next = 0;
  const auto piece = [&](std::string& text) {
    next = catalogue_.visit_from(*next, [&](const SeedFileInfo& file) {
      if (text.size() >= kUrlFilePieceBytes) return false;
      if (file.is_not_to_be_loaded()) return true;
      ++count;
      // A line break in a name would write lines of its own.
      if (file.path.find_first_of("\r\n") != std::string::npos) return true;
      // The file's line ends are fixed: readers of the list expect "\r\n".
      text += make_quma_url_after(prefix, SeedFileInfo::play_name(file.path), file.cid_hex(), file.filesize);
      text += "\r\n";
      return true;
    }, end);
    return next.has_value();
  };
  if (write_file_atomically(path, piece) != Atomic_Write_Result::ok) {
    KX_LOG_WARN(class_logger(), "can not open urllist file '" << path << "' in write mode." << "and errno is:" << errno);
    return -2;
  }
  return count;
}

bool MonitorPubDirThread::read_idx_info(const std::string& path, std::uint64_t& size, std::string& url) {
  const std::string record =
      SeedFileListLoader::record_path(path, ".idx", SeedFileListLoader::sysfile_folder());
  ConfigReader index;
  if (!index.load(record)) return false;
  size = std::strtoull(index.get_string("filesize", "0").c_str(), nullptr, 10);
  url = index.get_string("quma_url", "");
  KX_LOG_DEBUG(class_logger(), "filepath=" << path << ", filesize=" << size);
  return true;
}

bool MonitorPubDirThread::is_file_busy(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  // A write lease is granted only while no other descriptor has the file open: the Linux form
  // of opening it without sharing. Where leases are not available (another owner, a network
  // file system) the file counts as free; a file still being written is caught by its growth
  // at the next walk.
  // Another process opening the file while the lease is held breaks it, and the kernel tells
  // the holder with SIGIO unless told otherwise: SIGIO would end the service. SIGURG is
  // ignored by default, and the lease is given up at once anyway.
  bool busy = false;
  ::fcntl(fd, F_SETSIG, SIGURG);
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
  } else {
    busy = errno == EAGAIN || errno == EBUSY;
  }
  ::close(fd);
  return busy;
}
