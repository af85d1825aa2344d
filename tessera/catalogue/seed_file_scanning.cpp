// The scanning passes of SeedFileListLoader: which files of the publish directories, of a
// publish request or of a list of files to add are handed to load_seed_file.
#include "tessera/catalogue/content_id_prefetch.h"
#include "tessera/catalogue/directory_walk.h"
#include "tessera/catalogue/file_list_updater.h"
#include "tessera/catalogue/forbid_filelist.h"
#include "tessera/catalogue/held_files.h"
#include "tessera/catalogue/loaded_files.h"
#include "tessera/catalogue/scanstat.h"
#include "tessera/catalogue/seed_file_info.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "common/text_helpers.h"
#include "tessera/core/path_helpers.h"
#include "tessera/core/seed_host_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

constexpr std::uint64_t kLeastSeedFileSize = 262144;

// The service window and the active flag of a file, from its own settings and those it
// inherits along its directories.
struct File_Window {
  std::string start_text;
  std::string stop_text;
  bool active = false;
};

File_Window file_window(const std::string& path) {
  SeedHostApp& app = SeedHostApp::instance();
  if (!app.load_dynamic_config(path, true)) app.update_dynamic_config(path, true);
  File_Window w;
  w.start_text = app.get_dynamic_string(path.c_str(), "castfiles.pub.starttime", "0000");
  w.stop_text = app.get_dynamic_string(path.c_str(), "castfiles.pub.stoptime", "0000");
  w.active = app.get_dynamic_int(path.c_str(), "castfiles.pub.active", -1) == 1;
  return w;
}

std::string with_slash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Files whose ids are hashed ahead at a time: enough to keep the pool busy, few enough that a
// batch's ids take little memory.
constexpr std::size_t kPrefetchBatch = 64;

using Stop_Check = FileUtil::Stop_Check;

// Loads the files that the current list does not hold yet, in path order, with their progress
// in the scan statistics. A publish request adds its files to the count of a scan under way
// (an idle record counts none) and logs each outcome.
void load_new_files(const std::vector<std::string>& files, bool publish_request, Loaded_Files& new_list,
                    Loaded_Files& candidate_list, const Held_Files& held) {
  using Loader = SeedFileListLoader;
  std::set<std::string> unloaded;
  const int count = Loader::filter_unloaded_files(files, held, unloaded);
  const int loaded = held.count_loaded();
  scanstat& stat = scanstat::instance();
  stat.set_scan_stat2(SCAN_SCANNING, publish_request ? std::max(stat.get_filenum(), 0) + count : count);
  stat.set_total_filenum_stat(static_cast<std::uint32_t>(count + loaded));

  // The files are loaded one by one in order; the ids of each batch are hashed ahead, several
  // files at once, while the batch before it is loaded.
  const std::vector<std::string> ordered(unloaded.begin(), unloaded.end());
  const auto batch_at = [&ordered](std::size_t first) {
    return std::vector<std::string>(ordered.begin() + static_cast<std::ptrdiff_t>(first),
                                    ordered.begin() + static_cast<std::ptrdiff_t>(std::min(ordered.size(), first + kPrefetchBatch)));
  };
  const Stop_Check stop = [] { return Loader::stop_requested(); };
  auto ahead = std::make_unique<Content_Id_Prefetch::Ahead>(Loader::sysfile_folder());
  if (!ordered.empty()) ahead->start(batch_at(0));
  std::int32_t index = 1;
  std::size_t first = 0;
  for (; first < ordered.size() && !Loader::stop_requested(); first += kPrefetchBatch) {
    ahead->wait(stop);
    const std::vector<std::string> batch = batch_at(first);
    if (first + kPrefetchBatch < ordered.size()) ahead->start(batch_at(first + kPrefetchBatch));
    for (const std::string& path : batch) {
      if (Loader::stop_requested()) break;
      stat.set_scan_file(index++, path);
      const File_Window w = file_window(path);
      const bool ok = Loader::load_seed_file(path, w.start_text, w.stop_text, true, true, new_list, candidate_list,
                                             held);
      if (!publish_request) continue;
      if (ok) {
        KX_LOG_INFO(Loader::class_logger(), "publish succeed. file=" << path);
      } else {
        KX_LOG_WARN(Loader::class_logger(), "publish failed. file=" << path);
      }
    }
    Content_Id_Prefetch::forget(batch);
  }
  // Stopped early: the ids hashed ahead for files left unloaded are dropped.
  ahead.reset();
  if (first < ordered.size()) Content_Id_Prefetch::forget(ordered);
}

}  // namespace

namespace {

// Control characters and '\\' as escapes, so that a hostile name cannot forge log lines.
std::string escaped_name(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      static const char digits[] = "0123456789ABCDEF";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

bool SeedFileListLoader::catalogue_can_hold(const std::string& path) {
  const bool holdable = path.find("{|}") == std::string::npos &&
                        std::none_of(path.begin(), path.end(), [](char ch) {
                          const auto c = static_cast<unsigned char>(ch);
                          return c < 0x20 || c == 0x7F;
                        });
  if (!holdable) {
    const std::string::size_type slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    KX_LOG_WARN(class_logger(), "file '" << escaped_name(path.substr(dir.size())) << "' in directory '"
                                         << escaped_name(dir) << "' has a name the catalogue cannot hold, skip it.");
  }
  return holdable;
}

void SeedFileListLoader::collect_candidate_files(const std::string& dir, std::vector<std::string>& out,
                                                 bool recursive) {
  if (dir.empty()) return;
  const bool only_media = SeedHostApp::instance().get_int("seedhost.load.only.media.file", 1) != 0;
  ForbidFilelist& forbidden = ForbidFilelist::instance();
  walk_directory(
      with_slash(dir), recursive,
      [&](const std::string& path, std::uint64_t size) {
        if (!catalogue_can_hold(path)) {
          // said by the check
        } else if (size < kLeastSeedFileSize) {
          KX_LOG_INFO(class_logger(), "file '" << path << "' is not valid seed file, skip it.");
        } else if (forbidden.contains(path)) {
          KX_LOG_INFO(class_logger(), "file '" << path << "' is in forbid filelist, skip it.");
        } else if (only_media && !is_media_file(path)) {
          KX_LOG_DEBUG(class_logger(), "seed file '" << path << "' is not media file.");
        } else {
          out.push_back(path);
        }
      },
      [] { return stop_requested(); });
}

namespace {

// The catalogue itself or the updater's view of it: both answer holds_loaded.
template <class Catalogue>
int filter_unloaded(const std::vector<std::string>& paths, const Catalogue& current, std::set<std::string>& out) {
  for (const std::string& path : paths) {
    if (current.holds_loaded(path)) continue;
    KX_LOG_INFO(SeedFileListLoader::class_logger(), "need scan file: " << path);
    out.insert(path);
  }
  return static_cast<int>(out.size());
}

}  // namespace

int SeedFileListLoader::filter_unloaded_files(const std::vector<std::string>& paths, const SeedFileList& current,
                                              std::set<std::string>& out) {
  return filter_unloaded(paths, current, out);
}

int SeedFileListLoader::filter_unloaded_files(const std::vector<std::string>& paths, const Held_Files& current,
                                              std::set<std::string>& out) {
  return filter_unloaded(paths, current, out);
}

int SeedFileListLoader::collect_files_without_index(const std::set<std::string>& paths, std::set<std::string>& out) {
  const std::string folder = sysfile_folder();
  for (const std::string& path : paths) {
    const std::string record = record_path(path, ".idx", folder);
    if (read_dir_index(record)) {
      KX_LOG_DEBUG(class_logger(), "idx file of" << path << ", is:" << record << ",valid");
    } else {
      KX_LOG_DEBUG(class_logger(), "idx file of" << path << ", is:" << record << ",it is not exists or valid");
      out.insert(path);
    }
  }
  return static_cast<int>(out.size());
}

bool SeedFileListLoader::load_seedfiles_from_dir_list(const std::string& dir_list, Loaded_Files& new_list,
                                                      Loaded_Files& candidate_list, const Held_Files& held,
                                                      bool recursive) {
  KX_LOG_INFO(class_logger(), "load_seedfiles_from_dir_list(). dir_list:" << dir_list);
  if (dir_list.empty()) return false;
  std::vector<std::string> pieces;
  if (split_by(dir_list, ';', pieces) == 0) return false;
  std::vector<std::string> dirs;
  for (const std::string& piece : pieces) {
    if (!piece.empty()) dirs.push_back(with_slash(piece));
  }
  write_dir_indexes(dirs);

  std::vector<std::string> files;
  for (const std::string& dir : dirs) collect_candidate_files(dir, files, recursive);
  load_new_files(files, false, new_list, candidate_list, held);
  recheck_held_files(dirs, new_list, candidate_list, held);
  return true;
}

void SeedFileListLoader::recheck_held_files(const std::vector<std::string>& dirs, Loaded_Files& new_list,
                                            Loaded_Files& candidate_list, const Held_Files& held) {
  for (const std::string& dir : dirs) {
    for (const Held_Files::File& file : held.starting_with(with_slash(dir))) {
      if (stop_requested()) return;
      if (file.mid <= 0 || !is_parent_path(with_slash(dir), file.path)) continue;
      struct stat st{};
      if (::stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const int fd = ::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      const bool unreadable = fd < 0 && (errno == EACCES || errno == EPERM);
      if (unreadable || static_cast<std::uint64_t>(st.st_size) < kLeastSeedFileSize) {
        KX_LOG_INFO(class_logger(), "file '" << file.path << "' is " << (unreadable ? "unreadable" : "too small")
                                             << " now, unpublish it.");
        // Gone from the catalogue since the view was taken: nothing left to remove.
        if (std::optional<SeedFileInfo> record = held.fetch(file.path)) {
          FileListUpdater::notify_main_thread_delonefile(std::make_unique<SeedFileInfo>(std::move(*record)));
        }
        continue;
      }
      if (fd < 0) continue;  // may come back: nothing to decide on now
      if (static_cast<std::uint64_t>(st.st_size) == file.size && records_describe_file(file.path)) continue;
      KX_LOG_INFO(class_logger(), "file '" << file.path << "' changed since it was published, publish it anew.");
      // As the scan loads a new file: in service, within its window.
      const File_Window w = file_window(file.path);
      load_seed_file(file.path, w.start_text, w.stop_text, true, true, new_list, candidate_list, held);
    }
  }
}

bool SeedFileListLoader::publish_files(const std::vector<Pub_Path_Entry>& entries, Loaded_Files& new_list,
                                       Loaded_Files& candidate_list, const Held_Files& held) {
  KX_LOG_INFO(class_logger(), "publish_files(). ");
  if (entries.empty()) return false;
  std::vector<std::string> files;
  for (const Pub_Path_Entry& entry : entries) {
    if (entry.path.empty()) continue;
    if (entry.is_dir != 0) {
      collect_candidate_files(with_slash(entry.path), files, true);
    } else {
      files.push_back(entry.path);
    }
  }
  load_new_files(files, true, new_list, candidate_list, held);
  return true;
}

void SeedFileListLoader::rescan_files(const std::map<std::string, FileLoadFlags>& files, Loaded_Files& new_list,
                                      Loaded_Files& candidate_list, const Held_Files& held,
                                      const std::function<bool(const std::string&)>& in_pub_dirs) {
  KX_LOG_DEBUG(class_logger(), "filename_list.size():" << files.size());
  std::set<std::string> paths;
  for (const auto& entry : files) paths.insert(entry.first);
  std::set<std::string> need;
  const int need_count = collect_files_without_index(paths, need);
  const int loaded = held.count_loaded();
  KX_LOG_DEBUG(class_logger(), "need_scan_file_num " << need_count);
  scanstat& stat = scanstat::instance();
  stat.set_scan_stat2(SCAN_SCANNING, need_count);
  stat.set_total_filenum_stat(static_cast<std::uint32_t>(need_count + loaded));

  ForbidFilelist& forbidden = ForbidFilelist::instance();
  std::int32_t index = 1;
  std::uint32_t released = static_cast<std::uint32_t>(loaded);
  for (const auto& [path, flags] : files) {
    if (stop_requested()) break;
    if (forbidden.contains(path)) {
      KX_LOG_INFO(class_logger(), "file '" << path << "' is in forbid filelist, skip it.");
      continue;
    }
    if (!in_pub_dirs(path)) {
      KX_LOG_INFO(class_logger(), "file '" << path << "' is not in pub dirlist, skip it.");
      continue;
    }
    if (flags.check_md5 != 0 && !check_md5(path)) continue;
    KX_LOG_DEBUG(class_logger(), "before add_dyna_conf_file");
    const File_Window w = file_window(path);
    const bool needed = need.count(path) != 0;
    if (needed) stat.set_scan_file(index, path);
    load_seed_file(path, w.start_text, w.stop_text, flags.changed != 0, w.active, new_list, candidate_list, held);
    KX_LOG_DEBUG(class_logger(), "after add_seedfile_withcompare!");
    // Index and released count stay put for the last file of the batch; the service thread
    // sets the final counts when the files arrive there.
    if (needed && index < need_count - 1) {
      ++index;
      stat.set_scan_filenum_stat(++released);
    }
  }
}
