// Times the movie explorer's listing of a folder of 10,000 media files that have seed records
// (".idx" files), warm: the second and later listings. The reference does the same reads
// without the window: the folder read, one seed-record lookup per media file and the one
// snapshot query of the folder's rows. The ratio listing / reference should stay at most 1.5.
#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/paths/publish_path_manager.h"
#include "lookout/sqlite/quma_sql.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/movie_manager.h"
#include "lookout/ui/wnd_movie_explorer.h"

#include <QApplication>
#include <QDialog>
#include <QString>

#include <dirent.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
constexpr int k_files = 10000;

struct Quiet_Prompts : UiPrompts {
  void information(QWidget*, const QString&, const QString&) override {}
  bool yes_no(QWidget*, const QString&, const QString&) override { return false; }
  std::string choose_folder(QWidget*) override { return {}; }
};
struct No_Modal : ModalRunner {
  int run(QDialog&) override { return 0; }
};
struct No_Opener : Opener {
  bool open_file(const std::string&) override { return false; }
  bool select_in_folder(const std::string&) override { return false; }
};
struct Zero_Clock : Clock {
  std::int64_t now() const override { return 0; }
};
// A posted request is destroyed on return, since the sink takes ownership and keeps nothing.
struct No_Requests : RequestSink {
  void post(std::unique_ptr<Request>) override {}
};
struct No_Service : ServiceControl {
  bool query(const std::string&, std::uint32_t&) override { return false; }
  bool start(const std::string&) override { return false; }
  bool stop(const std::string&) override { return false; }
};

// The same reads the listing makes, kept so the compiler cannot drop them.
std::size_t reference(CSeedFileManager& seeds, const std::string& dir, const std::vector<std::string>& extensions) {
  // Sums the lengths of the URLs found, plus one if the snapshot's rows match the folder, so the
  // result depends on each read.
  std::size_t kept = 0;
  std::vector<std::string> found;
  if (DIR* listing = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(listing)) {
      const std::string name = e->d_name;
      const std::string::size_type dot = name.rfind('.');
      if (dot == std::string::npos) continue;
      std::string ext = name.substr(dot);
      // Extensions are compared in lower case with their dot, so ".WMV" matches ".wmv". The
      // parameter is unsigned char because tolower is undefined for negative values other than
      // EOF.
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) continue;
      // The name is appended directly, so dir has to end in a slash.
      const std::string path = dir + name;
      kept += seeds.get_seed_file_info(path).quma_url.size();
      found.push_back(path);
    }
    ::closedir(listing);
  }
  std::vector<std::string> rows = queryDBFilesIn(dir);
  // readdir promises no order and the vectors compare element by element, so both are sorted
  // first.
  std::sort(found.begin(), found.end());
  std::sort(rows.begin(), rows.end());
  return kept + (rows == found ? 1 : 0);
}

// Returns the shortest of the rounds in seconds, the one least disturbed by other work on the
// machine. The starting 1e9 only has to exceed any real round; it is also what comes back for zero
// rounds.
template <class Run>
double best_of(int rounds, Run&& run) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Steady::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Steady::now() - start).count());
  }
  return best;
}

}  // namespace

// Builds a temporary tree of media files, records and snapshot, times both ways of reading it and
// removes it. The ratio is only printed: the exit code is 0 however large it is, and 1 when the
// setup or the row count fails.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt picks its platform in this constructor, so the variable has to be set before it. The zero
  // passed to setenv keeps a value the caller has already chosen.
  QApplication app(argc, argv);
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a literal.
  char pattern[] = "/tmp/kx-explorer-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  for (const char* sub : {"bin", "conf", "dat", "sysfile", "media"}) std::filesystem::create_directories(root + "/" + sub);
  init_app_paths(root + "/bin");
  const std::string dir = root + "/media/";
  std::vector<std::string> paths;
  for (int i = 0; i < k_files; ++i) {
    // Even numbers become .wmv and odd ones .rmvb: episode-0.wmv, episode-1.rmvb.
    const std::string path = dir + "episode-" + std::to_string(i) + (i % 2 ? ".rmvb" : ".wmv");
    std::ofstream(path) << "media";
    // Each third record, from 0 to 9999, gets mid=0, which makes 3334 of them against 6666 with
    // mid=1. The temporary stream closes at the end of the statement, so the record is complete on
    // disk before the next file.
    std::ofstream(CSeedFileManager::idx_path(path))
        << "# seed record\nmid=" << (i % 3 == 0 ? 0 : 1) << "\nvod_length=60\nlast_modify_time=1700000000\n"
        << "quma_url=quma://127.0.0.1:8080/C/0" << path << "\n";
    paths.push_back(path);
  }
  sqlite3* db = nullptr;
  sqlite3_open((root + "/dat/allfiles_snapshot").c_str(), &db);
  // The table starts empty and this connection is closed before replaceDBFilesIn is given the
  // paths that the reference later expects to read back.
  sqlite3_exec(db, "create table allfiles ( filepath varchar(255), primary key(filepath) );", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  replaceDBFilesIn(dir, paths);

  // Declared outside the block so the results outlive the window and the managers, which are gone
  // before the tree is removed.
  double listing = 0, ref = 0;
  {
    CMonitorSettings store(root + "/dat/monitor.dat");
    CPublishPathManager path_manager(store);
    CSeedFileManager seeds;
    path_manager.follow(&seeds);
    Quiet_Prompts prompts;
    No_Modal modal;
    No_Opener opener;
    Zero_Clock clock;
    No_Requests requests;
    No_Service service;
    Gui_Bridge bridge;
    CMovieManager::Core core;
    core.paths = &path_manager;
    // The lambda holds a reference to seeds, which must outlive the page; being declared earlier,
    // it is destroyed later.
    core.seeds = [&seeds] { return &seeds; };
    CMovieManager page(Ui_Services{prompts, modal, opener, clock, requests, service}, bridge, std::move(core));
    QWidget host;
    page.Create(&host);
    CWndMovieExplorer& explorer = *page.explorer();
    explorer.ExplorePathFromTree(root + "/media");  // warms the records and the page cache
    // A listing that missed files would look fast, so the row count is checked before any timing.
    if (explorer.list()->rowCount() != k_files) {
      std::fprintf(stderr, "listed %d rows, not %d\n", explorer.list()->rowCount(), k_files);
      return 1;
    }
    const std::vector<std::string> extensions = app_paths().extensions;
    std::size_t sink = 0;
    listing = best_of(5, [&] { explorer.Relist(); });
    // Both sides take the best of five on the same warm data. Adding to sink keeps the reference's
    // result in use, and the check below makes it observable.
    ref = best_of(5, [&] { sink += reference(seeds, dir, extensions); });
    if (sink == 0) std::printf(" ");
  }
  std::filesystem::remove_all(root);
  std::printf("%d media files, warm: listing %.4f s, reference %.4f s, ratio %.2f (goal at most 1.5)\n", k_files,
              listing, ref, listing / ref);
  return 0;
}
