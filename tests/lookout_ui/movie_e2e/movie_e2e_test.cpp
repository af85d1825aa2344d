// The console's movie page against the real system: an install tree of the test's own with
// the daemon service (sentinel), tessera and conveyor installed under a service registry of its
// own (SVCCTL_ROOT), every hub a closed local port. The console's own core runs over the tree;
// the operator adds a folder of sample media in the tree, watches every file reach "已发布",
// and removes the folder, after which tessera's catalogue holds none of its files.
#include "lookout/app/console_core.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/server_info.h"
#include "lookout/core/ui_sink.h"
#include "lookout/ui/console_app.h"
#include "lookout/ui/desktop_facades.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/main_dialog.h"
#include "lookout/ui/movie_manager.h"
#include "lookout/ui/wnd_movie_explorer.h"
#include "lookout/ui/wnd_movie_tree.h"
#include "tests/support/loopback_sockets.h"

#include <QDialog>
#include <QTest>

#include <sqlite3.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Answers the console's prompts without a person. Each information box is kept as "title|text", so
// an empty list later proves that none was shown, and choose_folder returns whatever the test has
// put in folder.
struct Answering_Prompts : UiPrompts {
  QStringList boxes;
  std::string folder;
  void information(QWidget*, const QString& title, const QString& text) override { boxes << title + "|" + text; }
  bool yes_no(QWidget*, const QString&, const QString&) override { return false; }
  std::string choose_folder(QWidget*) override { return folder; }
};
// Returns at once as if cancelled, so no modal dialog can hold up the run.
struct Cancel_Modal : ModalRunner {
  int run(QDialog&) override { return QDialog::Rejected; }
};
struct No_Opener : Opener {
  bool open_file(const std::string&) override { return false; }
  bool select_in_folder(const std::string&) override { return false; }
};

// The text must hold no single quote, which would end the quoting early.
std::string shell_quoted(const std::string& text) { return "'" + text + "'"; }

// What a command printed; empty when it failed to run.
std::string output_of(const std::string& command) {
  std::string out;
  // Error output is merged in, and the exit status is dropped, so callers judge by the text alone.
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  return out;
}

// Rows of tessera's catalogue whose file lies below `dir`; -1 while it cannot be read.
long long catalogue_rows_below(const std::string& db_file, const std::string& dir) {
  sqlite3* db = nullptr;
  // Stays -1 when opening, preparing or stepping fails, so a caller polling for 0 rows does not
  // take an unreadable catalogue for an empty one.
  long long n = -1;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    // The slash keeps siblings out: "/t/media/" does not match "/t/media2/a.wmv".
    const std::string prefix = dir + "/";
    // Comparing a prefix avoids LIKE, where "_" and "%" in a path would act as wildcards.
    if (sqlite3_prepare_v2(db, "select count(*) from published_movies where substr(file_path, 1, ?) = ?;", -1, &s,
                           nullptr) == SQLITE_OK) {
      sqlite3_bind_int(s, 1, static_cast<int>(prefix.size()));
      sqlite3_bind_text(s, 2, prefix.c_str(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(s) == SQLITE_ROW) n = sqlite3_column_int64(s, 0);
    }
    // The statement must go before the connection closes; a null one, left by a failed prepare, is
    // allowed. SQLite can hand back a handle even when opening fails, so the close below is
    // unconditional.
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return n;
}

}  // namespace

// Qt Test runs the private slots: initTestCase once, then the test, then cleanupTestCase, which
// runs even when the setup has failed. The members therefore record how far the setup came.
class Movie_E2E_Test : public QObject {
  Q_OBJECT

 private:
  std::string tree_;
  std::string svcctl_;
  bool services_started_ = false;
  // These are members so that they outlive the dialog, which is built from them.
  Answering_Prompts prompts_;
  Cancel_Modal modal_;
  No_Opener opener_;
  System_Clock clock_;
  Core_Service_Control service_control_;
  std::unique_ptr<Gui_Bridge> bridge_;
  std::unique_ptr<Worker_Request_Sink> requests_;
  std::unique_ptr<CMainDlg> dialog_;

  std::string file(const std::string& relative) const { return tree_ + "/" + relative; }
  void write(const std::string& relative, const std::string& text) const { std::ofstream(file(relative)) << text; }
  std::string read(const std::string& relative) const {
    std::ifstream in(file(relative));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Output without the expected state, as from a failed command, counts as not running.
  bool publish_service_running() const {
    return output_of(shell_quoted(svcctl_) + " query QUMAPublishService").find("state: 4") != std::string::npos;
  }

 private slots:
  void initTestCase() {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array. tree_
    // is set only on success, and the cleanup deletes nothing while it is empty.
    char pattern[] = "/tmp/kx-movie-e2e-XXXXXX";
    QVERIFY(::mkdtemp(pattern) != nullptr);
    tree_ = pattern;
    // Made before any write(), since an ofstream does not create missing folders.
    for (const char* sub : {"bin", "conf", "dat", "stat", "sysfile", "log", "svc", "media"}) fs::create_directories(file(sub));
    ::setenv("SVCCTL_ROOT", file("svc").c_str(), 1);
    fs::copy(std::string(KX_STAGE_DIR) + "/bin", file("bin"), fs::copy_options::recursive);
    fs::copy(std::string(KX_STAGE_DIR) + "/conf", file("conf"), fs::copy_options::overwrite_existing);
    svcctl_ = file("bin/svcctl");

    // The sample media, made once by ffmpeg.
    const std::string media = file("media");
    const std::string made = std::string(KX_SOURCE_DIR) + "/sample/media";
    if (fs::exists(made)) fs::copy(made, media, fs::copy_options::recursive | fs::copy_options::skip_existing);
    QCOMPARE(std::system((shell_quoted(std::string(KX_SOURCE_DIR) + "/scripts/make-sample-media") + " " + shell_quoted(media) +
                          " >/dev/null 2>&1")
                             .c_str()),
             0);

    // Local ports only; the first line of a key wins.
    const std::string closed = std::to_string(kxtest::closed_port());
    // The same number goes into the [P2P_Server] port of settings.conf and the bind port of
    // monitor.dat, so both files agree.
    const std::uint16_t upload = kxtest::closed_port();
    // read() runs while the argument is built, before write() truncates the same file. Whatever
    // the file held thus follows the test's lines, which win for any key found in both.
    write("conf/seedhost.conf", "# movie end-to-end\nreport.domain=127.0.0.1\nsystem.file.path=../sysfile/\n"
                                "seedhost.monitor.port=" + std::to_string(kxtest::closed_port()) + "\n"
                                "transfer_listener.port=" + std::to_string(kxtest::closed_port()) + "\n"
                                "seedhost.hub.resource.host=127.0.0.1\nseedhost.hub.resource.port=" + closed + "\n"
                                "seedhost.hub.tel.host=127.0.0.1\nseedhost.hub.tel.port=" + closed + "\n"
                                "seedhost.hub.cnc.host=127.0.0.1\nseedhost.hub.cnc.port=" + closed + "\n"
                                "seedhost.hub.command.timeout.seconds=1\n" + read("conf/seedhost.conf"));
    write("conf/settings.conf", "[P2P_Server]\nport=#" + std::to_string(upload) + "\n[Stats]\nsession_stat=#1\n"
                                "[Hubs]\n\"ping_hub\"=\"127.0.0.1\"\n\"ping_hub_telecom\"=\"127.0.0.1\"\n"
                                "\"ping_hub_netcom\"=\"127.0.0.1\"\nping_port=#" + closed + "\n"
                                "\"probe_host\"=\"127.0.0.1\"\nprobe_port=#" + closed + "\n"
                                "\"rera_hub\"=\"127.0.0.1\"\n\"rera_hub_telecom\"=\"127.0.0.1\"\n"
                                "\"rera_hub_netcom\"=\"127.0.0.1\"\nrera_port=#" + closed + "\n");
    write("dat/monitor.dat", "seedhost.cdn.bind.ip=127.0.0.1\nseedhost.cdn.bind.port=" + std::to_string(upload) + "\n");
    // The installer's snapshot of the (empty) folder list.
    QCOMPARE(std::system((shell_quoted(file("bin/relocator")) + " " + shell_quoted(file("dat/allfiles_snapshot")) + " >/dev/null 2>&1").c_str()), 0);

    for (const char* program : {"sentinel", "conveyor", "tessera"}) {
      QCOMPARE(std::system((shell_quoted(file(std::string("bin/") + program)) + " -i >/dev/null 2>&1").c_str()), 0);
    }
    // Set before the start command, so that a failed start still leads to the stops in
    // cleanupTestCase.
    services_started_ = true;
    // Only the daemon service is started here; the wait below relies on it to bring up the publish
    // service.
    QCOMPARE(std::system((shell_quoted(svcctl_) + " start QUMADaemonService >/dev/null 2>&1").c_str()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(publish_service_running(), 60000);

    Console_Start_Options options;
    options.bin_path = file("bin");
    options.load_crash_reporter = false;
    QVERIFY(console_core::start(options));
    bridge_ = std::make_unique<Gui_Bridge>();
    console_app::attach(*bridge_);
    // Needs the started core, because it takes the core's worker.
    requests_ = std::make_unique<Worker_Request_Sink>(console_core::worker());
    dialog_ = std::make_unique<CMainDlg>(
        Ui_Services{prompts_, modal_, opener_, clock_, *requests_, service_control_}, *bridge_,
        console_app::core_calls());
    // The bridge gets its dialog before it becomes the core's sink, and both happen before
    // OnInitDialog, so events raised during the dialog's setup have somewhere to go.
    bridge_->set_dialog(dialog_.get());
    ui_sink::set(bridge_.get());
    dialog_->OnInitDialog();
    dialog_->show();
  }

  void cleanupTestCase() {
    if (dialog_) {
      // Undoes the setup in reverse: the sink is cleared before the core shuts down, and the
      // dialog lives until the core has stopped. The request sink and bridge it was built from go
      // last.
      ui_sink::clear();
      console_core::shutdown();
      bridge_->set_dialog(nullptr);
      dialog_.reset();
    }
    requests_.reset();
    bridge_.reset();
    if (services_started_) {
      // The services' processes as the registry knows them; any still alive after the stops is
      // ended, so no process of this test outlives it.
      std::vector<pid_t> pids;
      const std::vector<std::string> names{"QUMADaemonService", "QUMAPublishService", "VEDEVADerezur"};
      for (const std::string& name : names) {
        // Process ids are collected before any stop, while the registry can still name them.
        const std::string state = output_of(shell_quoted(svcctl_) + " query " + name);
        const std::string::size_type at = state.find("process id: ");
        if (at != std::string::npos) {
          // The label "process id: " is 12 characters long, so "process id: 4711" is parsed from
          // the first digit and gives 4711.
          const long pid = std::strtol(state.c_str() + at + 12, nullptr, 10);
          // strtol gives 0 when there are no digits, and kill() with 0 would signal this test's
          // own process group.
          if (pid > 0) pids.push_back(static_cast<pid_t>(pid));
        }
      }
      for (const std::string& name : names) output_of(shell_quoted(svcctl_) + " stop " + name);
      for (pid_t pid : pids) {
        // Signal 0 only probes: a non-zero result is taken as the process being gone. Each one
        // gets up to 30 seconds before it is killed.
        if (!QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0; }, 30000)) ::kill(pid, SIGKILL);
      }
    }
    // Removed last, once the services that write into it have ended.
    if (!tree_.empty()) fs::remove_all(tree_);
  }

  void a_folder_added_in_the_tree_is_published_then_removed() {
    // The dialog's poll finds the daemon service, and the page's first poller run ends.
    QTRY_VERIFY_WITH_TIMEOUT(server_info().service_running.load() == 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(console_core::publish_idle(), 30000);

    CMovieManager& page = *dialog_->movie_page();
    CWndMovieTree& tree = *page.tree();
    CWndMovieExplorer& explorer = *page.explorer();
    const std::string media = file("media");
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(media)) files += entry.is_regular_file() ? 1 : 0;
    // Guards the counts below, which an empty folder could satisfy without anything being
    // published.
    QVERIFY(files >= 5);

    // The chosen folder ends in a slash and so does the explorer's current directory, but the tree
    // finds its node by the path without one.
    prompts_.folder = media + "/";
    tree.AddDirectory();
    QCOMPARE(prompts_.boxes, QStringList{});
    QTreeWidgetItem* node = tree.node(media);
    QVERIFY(node != nullptr);
    QCOMPARE(explorer.current_directory(), media + "/");

    // True when every file row reads as published. Rows without an entry and folder rows are
    // skipped, and at least one file row is required, so a list not yet filled does not pass: 4 of
    // 5 fails, and so does 0 of 0.
    auto all_rows_published = [&] {
      int published = 0, rows = 0;
      for (int row = 0; row < explorer.list()->rowCount(); ++row) {
        const ExplorerEntry* e = explorer.entry(row);
        if (e == nullptr || e->is_dir != 0) continue;
        ++rows;
        published += explorer.list()->item(row, 3)->text() == QString("已发布") ? 1 : 0;
      }
      return rows > 0 && published == rows;
    };
    // arg() replaces both %1 marks, so 5 files give "media (5/5)". The number includes files in
    // subfolders, which the explorer check skips as folder rows.
    const QString counted = QString("media (%1/%1)").arg(files);
    QTRY_VERIFY_WITH_TIMEOUT(all_rows_published() && tree.node(media)->text(0) == counted, 180000);
    // Checks the service's own catalogue as well, since the rows above show only what the console
    // believes.
    QTRY_VERIFY_WITH_TIMEOUT(catalogue_rows_below(file("dat/published"), media) == files, 30000);

    // Removed: the node goes at once, tessera drops the files from its catalogue.
    QTRY_VERIFY_WITH_TIMEOUT(console_core::publish_idle(), 60000);
    // Selects the folder's node first, as RemoveDirectory is given no path.
    tree.setCurrentItem(tree.node(media));
    tree.RemoveDirectory();
    QCOMPARE(prompts_.boxes, QStringList{});
    QVERIFY(tree.node(media) == nullptr);
    // Only a readable catalogue with no matching rows ends this wait; -1 keeps it polling.
    QTRY_VERIFY_WITH_TIMEOUT(catalogue_rows_below(file("dat/published"), media) == 0, 120000);
  }
};

QTEST_MAIN(Movie_E2E_Test)
#include "movie_e2e_test.moc"
