// The play-URL export: the URL head rule, the exact bytes of the three formats with time and
// keyword filters, and the export settings dialog as the main dialog runs it.
#include "movie_fixture.h"
#include "test_main.h"

#include "lookout/ui/dlg_export_url.h"
#include "lookout/ui/main_dialog.h"
#include "lookout/ui/url_export.h"
#include "lookout/ui/wnd_movie_explorer.h"
#include "tests/support/captured_log.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <map>
#include <sstream>

using namespace movietest;

namespace {

// Host and two path segments, with the closing slash, which is the part the export treats as the
// URL head.
const std::string head = "quma://h:1/C/9/";

SeedFileRecord record(const std::string& path, std::uint32_t state, std::uint64_t time) {
  SeedFileRecord r;
  r.path = path;
  r.state = state;
  r.last_modify_time = time;
  r.quma_url = head + path.substr(1);
  return r;
}

// Two folders, one file unpublished, one listed twice.
struct Export_Fixture {
  // Files in state 2 are exported and the one in state 0 is not. u.rm shares the time 200 with
  // b.rm, so a time filter alone can't be what keeps it out.
  std::map<std::string, SeedFileRecord> records{{"/v/m/a.rm", record("/v/m/a.rm", 2, 100)},
                                                {"/v/m/b.rm", record("/v/m/b.rm", 2, 200)},
                                                {"/v/m/u.rm", record("/v/m/u.rm", 0, 200)},
                                                {"/v/n/c.rm", record("/v/n/c.rm", 2, 300)}};
  // Deliberately out of path order and with a.rm twice, so sorted output without repeats must be
  // the export's own work.
  std::vector<std::string> files{"/v/n/c.rm", "/v/m/b.rm", "/v/m/a.rm", "/v/m/u.rm", "/v/m/a.rm"};
  QTemporaryDir dir;
  // Built from dir, so it has to be declared after it: members are initialised in the order of
  // declaration.
  std::string target = dir.filePath("url_list.txt").toStdString();

  // Returns the exact bytes of the export, or a marker text if the write was refused, which keeps
  // a failure apart from an empty file. The path in the options is always replaced by target.
  std::string run(Url_Export_Options options) {
    options.path = target;
    // The lookup throws for a path without a record, so each entry in files needs one in records.
    const bool written = Url_Export::write(options, files, [this](const std::string& p) { return records.at(p); });
    if (!written) return "<not written>";
    std::ifstream in(target, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
};

}  // namespace

class Url_Export_Test : public QObject {
  Q_OBJECT

 private slots:
  void url_head_ends_after_the_second_path_segment_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("head");
    QTest::addColumn<int>("error");
    QTest::newRow("whole") << "quma://h:1/C/9/m/a.rm" << "quma://h:1/C/9/" << 0;
    QTest::newRow("third missing") << "quma://h:1/C/9" << "" << 3;
    QTest::newRow("second missing") << "quma://h:1/C" << "" << 2;
    QTest::newRow("first missing") << "quma://h:1" << "" << 1;
  }
  void url_head_ends_after_the_second_path_segment() {
    QFETCH(QString, url);
    QFETCH(QString, head);
    QFETCH(int, error);
    kxtest::Captured_Log log("MainDlg");
    SeedFileRecord r;
    r.path = "/m/a.rm";
    r.quma_url = url.toStdString();
    const Export_Record parts = Url_Export::parts(r);
    QCOMPARE(QString::fromStdString(parts.url_head), head);
    // Name and folder come from the file's path and not from its URL, so they are right in the
    // error rows too.
    QCOMPARE(parts.name, std::string("a.rm"));
    QCOMPARE(parts.dir, std::string("/m/"));
    // Works both ways: the message must be there with the right number in the error rows, and the
    // good row must not log an error 0.
    QCOMPARE(log.has(log4cplus::ERROR_LOG_LEVEL, "quma url error: " + std::to_string(error)), error != 0);
  }

  void formats_write_the_published_files_once_in_path_order_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("bytes");
    const QString h = QString::fromStdString(head);
    // Types 0 and 1 join the head and the bare file name, so /v/m/a.rm becomes the head plus a.rm;
    // type 2 writes the whole stored URL. By folder, each group starts with an empty line, even
    // the first one.
    QTest::newRow("by folder") << 0
                               << "\r\n/v/m/\r\n" + h + "a.rm\r\n" + h + "b.rm\r\n\r\n/v/n/\r\n" + h + "c.rm\r\n";
    QTest::newRow("names") << 1 << h + "a.rm\r\n" + h + "b.rm\r\n" + h + "c.rm\r\n";
    QTest::newRow("play urls") << 2 << h + "v/m/a.rm\r\n" + h + "v/m/b.rm\r\n" + h + "v/n/c.rm\r\n";
  }
  void formats_write_the_published_files_once_in_path_order() {
    QFETCH(int, type);
    QFETCH(QString, bytes);
    Export_Fixture f;
    Url_Export_Options options;
    options.type = type;
    QCOMPARE(QString::fromStdString(f.run(options)), bytes);
  }

  void time_range_and_keyword_select_data() {
    QTest::addColumn<bool>("use_time");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("bytes");
    const QString h = QString::fromStdString(head);
    // Both ends belong to the range, so 200 to 200 still finds b.rm. u.rm has the same time but is
    // left out as unpublished.
    QTest::newRow("start equals end") << true << 200 << 200 << QString() << h + "v/m/b.rm\r\n";
    QTest::newRow("both bounds") << true << 100 << 300 << QString()
                                 << h + "v/m/a.rm\r\n" + h + "v/m/b.rm\r\n" + h + "v/n/c.rm\r\n";
    // With a keyword the file starts with a line that names it, and that line is written even if
    // no file matches.
    QTest::newRow("keyword") << false << 0 << 0 << "n/c" << "关键字是: n/c\r\n" + h + "v/n/c.rm\r\n";
    QTest::newRow("keyword matching nothing") << false << 0 << 0 << "zzz" << "关键字是: zzz\r\n";
    QTest::newRow("keyword is case-sensitive") << false << 0 << 0 << "N/C" << "关键字是: N/C\r\n";
  }
  void time_range_and_keyword_select() {
    QFETCH(bool, use_time);
    QFETCH(int, begin);
    QFETCH(int, end);
    QFETCH(QString, keyword);
    QFETCH(QString, bytes);
    Export_Fixture f;
    Url_Export_Options options;
    options.type = 2;
    options.use_time = use_time;
    options.begin = static_cast<std::uint64_t>(begin);
    options.end = static_cast<std::uint64_t>(end);
    // An empty keyword in a row means that the filter is off, so no keyword line is expected
    // there.
    options.use_keyword = !keyword.isEmpty();
    options.keyword = keyword.toStdString();
    QCOMPARE(QString::fromUtf8(f.run(options)), bytes);
  }

  void a_target_that_cannot_be_written_writes_nothing() {
    Export_Fixture f;
    kxtest::Captured_Log log("MainDlg");
    f.target = f.dir.path().toStdString();  // a folder
    // run() copies target into the options at the call, so changing it after the fixture is built
    // still takes effect.
    QCOMPARE(f.run({}), std::string("<not written>"));
    QVERIFY(log.has(log4cplus::ERROR_LOG_LEVEL, "open file fail: " + f.target));
  }

  void settings_dialog_refuses_a_reversed_range_and_an_empty_keyword() {
    Fake_Clock clock;
    Fake_Prompts prompts;
    CDlgAdvanceExportUrl dialog(clock, prompts);
    QCOMPARE(dialog.windowTitle(), QString("导出设置"));
    // The range starts out as the twelve hours up to now, 43200 seconds, even though the time
    // filter is still off.
    QCOMPARE(dialog.begin_time(), std::uint64_t(clock.seconds - 43200));
    QCOMPARE(dialog.end_time(), std::uint64_t(clock.seconds));
    QVERIFY(!dialog.begin_edit()->isEnabled());
    QVERIFY(!dialog.keyword_edit()->isEnabled());
    QVERIFY(dialog.format_button(0)->isChecked());

    dialog.time_check()->setChecked(true);
    QVERIFY(dialog.begin_edit()->isEnabled() && dialog.end_edit()->isEnabled());
    // One second before the start is the smallest reversed range the check can meet.
    dialog.end_edit()->setDateTime(dialog.begin_edit()->dateTime().addSecs(-1));
    dialog.export_button()->click();
    QCOMPARE(dialog.result(), 0);
    dialog.end_edit()->setDateTime(dialog.begin_edit()->dateTime());  // equal ends are a range
    dialog.keyword_check()->setChecked(true);
    dialog.export_button()->click();
    QCOMPARE(dialog.result(), 0);
    // One message for each refused click, in order. By the second click the range is valid, so the
    // empty keyword is what stops it.
    QCOMPARE(QStringList(prompts.informations.begin(), prompts.informations.end()),
             (QStringList{"提示|时间范围错误！", "提示|关键字为空！"}));
    QTest::keyClicks(dialog.keyword_edit(), "m/");
    dialog.format_button(2)->setChecked(true);
    dialog.export_button()->click();
    QCOMPARE(dialog.result(), CDlgAdvanceExportUrl::k_export);
    QCOMPARE(dialog.keyword(), std::string("m/"));
    QCOMPARE(dialog.export_type(), 2);
    QCOMPARE(dialog.begin_time(), dialog.end_time());
  }

  void main_dialog_exports_the_chosen_selection_and_opens_the_file() {
    Movie_Fixture f;
    const std::string a = f.file("m/a.rm");
    // The stream is a temporary, so the index file is closed and complete at the end of this
    // statement, before the fixture starts. The path begins with a slash, which ends the URL's
    // second segment.
    std::ofstream(CSeedFileManager::idx_path(a)) << "#\nmid=1\nquma_url=quma://h:1/C/9" << a << "\n";
    f.start({f.path("m")});
    f.page->explorer()->ExplorePathFromTree(f.path("m"));  // the snapshot learns a.rm
    CMainDlg::Core_Calls core;
    core.movie.paths = f.paths.get();
    // The dialog gets pointers into the fixture, which is declared first and so outlives it.
    core.movie.seeds = [&f] { return &f.seeds; };
    Gui_Bridge bridge;
    CMainDlg dialog(f.fakes.services(), bridge, std::move(core));
    // The fake modal service calls this in place of a user: it picks type 2, presses export and
    // hands back the result. The casts hold because the export settings are the one dialog opened
    // here.
    f.fakes.modal.drive = [](QDialog& d) {
      static_cast<CDlgAdvanceExportUrl&>(d).format_button(2)->setChecked(true);
      static_cast<CDlgAdvanceExportUrl&>(d).export_button()->click();
      return d.result();
    };
    const std::string target = app_paths().exportFile;
    auto exported = [&] {
      std::ifstream in(target, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      return bytes.str();
    };

    // Mode 0 with the tree's root chosen: an empty file, opened all the same.
    dialog.AdvanceExportUrlToFile(0, {});
    QCOMPARE(exported(), std::string());
    QCOMPARE(f.fakes.opener.opened, std::vector<std::string>{target});
    dialog.AdvanceExportUrlToFile(1, {});
    // Mode 1 finds the file the explorer has learned, and type 2 writes its stored URL unchanged.
    QCOMPARE(exported(), "quma://h:1/C/9" + a + "\r\n");
    QCOMPARE(f.fakes.modal.shown.back(), QString("导出设置"));

    // Cancelled: nothing written, nothing opened.
    f.fakes.modal.drive = [](QDialog&) { return int(CDlgAdvanceExportUrl::k_cancel); };
    // The earlier export is removed first, so a file found afterwards could only come from the
    // cancelled run.
    std::filesystem::remove(target);
    dialog.AdvanceExportUrlToFile(1, {});
    QVERIFY(!std::filesystem::exists(target));
    // Still the two openings from the exports above.
    QCOMPARE(f.fakes.opener.opened.size(), std::size_t(2));
  }
};

KX_QT_TEST(Url_Export_Test)
#include "url_export_test.moc"
