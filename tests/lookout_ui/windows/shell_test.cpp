// The console's shell: display texts, the About and change dialogs, the icons, and the GUI
// bridge that keeps the core's threads away from windows that are gone.
#include "fake_services.h"
#include "test_main.h"

#include "common/program_version.h"
#include "lookout/core/server_info.h"
#include "lookout/core/ui_sink.h"
#include "lookout/ico/console_icons.h"
#include "lookout/ico/ico_writer.h"
#include "lookout/ui/display_text.h"
#include "lookout/ui/dlg_about.h"
#include "lookout/ui/dlg_modify_domain.h"
#include "lookout/ui/dlg_modify_upload_port.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/main_dialog.h"
#include "tests/support/time_zone.h"

#include <QAction>
#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

// A window that counts the completions it gets and notes whether one came after its end.
class Probe : public QWidget {
 public:
  // Static, so the counts outlive the probe: the closing test reads them after it has destroyed
  // the object they describe.
  static inline std::atomic<int> calls{0};
  static inline std::atomic<int> calls_after_end{0};
  // The flag goes up before the QWidget base is torn down, so a completion that arrives during the
  // rest of the destruction counts as late.
  ~Probe() override { ended_ = true; }
  void on_done(int) {
    ++calls;
    if (ended_) ++calls_after_end;
  }

 private:
  bool ended_ = false;
};

// Fakes an installed program: the version sits between the marker and a zero byte, with other
// bytes on both sides, so a reader has to search for the marker and stop at the zero.
void write_program(const QString& path, const std::string& version) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  // The first literal is split because a hex escape takes every hex digit after it, and E is one.
  // The zero is streamed as a char of its own, since a C string would end before it.
  out << "\x7f" "ELF some code" << kxversion::k_marker << version << '\0' << "more code";
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. The sink and server_info are shared by the whole
// process, so the tests that set them also put them back.
class Shell_Test : public QObject {
  Q_OBJECT

 private slots:
  void sizes_read_in_the_largest_unit_below_1024_data() {
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    // The last value before the unit changes. Plain bytes carry no decimals, while the larger
    // units show two.
    QTest::newRow("bytes") << quint64(1023) << "1023B";
    QTest::newRow("zero") << quint64(0) << "0B";
    QTest::newRow("KB") << quint64(1024) << "1.00KB";
    QTest::newRow("MB") << quint64(1048576) << "1.00MB";
    QTest::newRow("GB") << quint64(1073741824) << "1.00GB";
    // 2^40 bytes divided by 2^30 is 1024, so GB is the one unit that may reach 1024. The cast
    // comes before the shift because a 32-bit int can't hold the result.
    QTest::newRow("TB stays in GB") << (quint64(1) << 40) << "1024.00GB";
  }
  void sizes_read_in_the_largest_unit_below_1024() {
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(format_file_size(bytes)), text);
  }

  void times_are_local() {
    {
      // The inner block ends this zone before the UTC one is set. 1700000000 is 22:13:20 UTC on 14
      // November, so eight hours on it falls on the next day.
      kxtest::Time_Zone zone("Asia/Shanghai");
      QCOMPARE(QString::fromStdString(format_time(0)), QString("1970-01-01 08:00:00"));
      QCOMPARE(QString::fromStdString(format_time(1700000000)), QString("2023-11-15 06:13:20"));
    }
    kxtest::Time_Zone utc("UTC");
    QCOMPARE(QString::fromStdString(format_time(0)), QString("1970-01-01 00:00:00"));
  }

  void domain_dialog_takes_any_edited_text_even_empty() {
    CDlgModifyDomain dialog("vod.example.com");
    dialog.show();
    QCOMPARE(dialog.edit()->objectName(), QString("1002"));
    QVERIFY(!dialog.change_button()->isEnabled());
    QTest::keyClick(dialog.edit(), Qt::Key_Return);  // the disabled default button takes nothing
    // A new dialog already has this result, so the check shows that Return didn't accept it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Clearing counts as an edit, which enables the button. The empty text is then accepted and
    // returned, where a refused change would have kept the old domain.
    dialog.edit()->clear();
    QVERIFY(dialog.change_button()->isEnabled());
    dialog.change_button()->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.text(), QString());
  }

  void port_dialog_takes_only_ports_the_services_accept_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    // These rows fix the range at 1 to 65534, both ends included. 65535 is refused although it
    // fits in 16 bits.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("65535") << "65535" << false;
    QTest::newRow("99999") << "99999" << false;
    QTest::newRow("65534") << "65534" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("8080") << "8080" << true;
  }
  void port_dialog_takes_only_ports_the_services_accept() {
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    CDlgModifyUploadPort dialog("9000");
    dialog.show();
    QCOMPARE(dialog.edit()->objectName(), QString("1003"));
    QVERIFY(!dialog.change_button()->isEnabled());
    // The old port has to go first, or the typed digits would be added to 9000. In the empty row
    // nothing is typed afterwards, so the deletion alone makes the edit.
    dialog.edit()->selectAll();
    QTest::keyClick(dialog.edit(), Qt::Key_Delete);
    QTest::keyClicks(dialog.edit(), typed);
    // Refused numbers still appear in the field; only the button's state tells them from good
    // ones.
    QCOMPARE(dialog.edit()->text(), typed);
    QCOMPARE(dialog.change_button()->isEnabled(), taken);
    QTest::keyClick(dialog.edit(), Qt::Key_Return);
    QCOMPARE(dialog.result(), taken ? int(QDialog::Accepted) : int(QDialog::Rejected));
    // text() gives the accepted value and not what the field shows: after typing 0 the field reads
    // 0, but text() is still 9000.
    QCOMPARE(dialog.text(), taken ? typed : QString("9000"));
  }

  void port_dialog_refuses_letters_and_cancel_keeps_the_port() {
    CDlgModifyUploadPort dialog("8080");
    QTest::keyClicks(dialog.edit(), "a1b");
    // Each key is judged alone: a and b are dropped and 1 is appended to 8080. The field may
    // therefore hold 80801, which is above the port range, and cancelling still returns 8080.
    QCOMPARE(dialog.edit()->text(), QString("80801"));
    dialog.findChild<QPushButton*>("2")->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.text(), QString("8080"));
  }

  void about_shows_each_programs_version_and_zeros_for_a_missing_one() {
    // Three programs are written and sentinel is left out on purpose, so its label has to fall
    // back to zeros.
    QTemporaryDir bin;
    write_program(bin.filePath("lookout"), "0.87.1.2");
    write_program(bin.filePath("tessera"), "1.2.3.4");
    write_program(bin.filePath("conveyor"), "5.6.7.8");
    CDlgAbout about(bin.path().toStdString());
    // Labels are found by object name. A name that doesn't exist gives a null pointer here, so the
    // ids must match those the dialog sets.
    auto line = [&about](const char* id) { return about.findChild<QLabel*>(id)->text(); };
    QCOMPARE(line("1005"), QString("TovrinQUMA服务器 0.87Beta"));
    QCOMPARE(line("1006"), QString("lookout: \t0.87.1.2"));
    QCOMPARE(line("1007"), QString("tessera:     \t1.2.3.4"));
    QCOMPARE(line("1008"), QString("sentinel:     \t0.0.0.0"));
    QCOMPARE(line("1009"), QString("conveyor:     \t\t5.6.7.8"));
  }

  void icons_are_16_pixel_ico_files_that_qt_reads_back() {
    std::vector<Console_Icon> icons = draw_console_icons();
    for (const char* name : {"menu.ico", "domain.ico", "upload_port.ico", "service_start.ico", "service_stop.ico",
                             "movie_root.ico", "movie_path.ico", "add_node.ico", "up.ico", "export.ico",
                             "publish_all.ico", "refresh.ico"}) {
      auto found = std::find_if(icons.begin(), icons.end(), [name](const Console_Icon& i) { return i.file == name; });
      // On failure this leaves the test, so the end iterator is never dereferenced below.
      QVERIFY2(found != icons.end(), name);
      QByteArray bytes = ico_file_bytes(found->image);
      // The buffer works on the byte array without owning it, so the array has to live until the
      // reader is done.
      QBuffer buffer(&bytes);
      QImageReader reader(&buffer, "ico");
      QImage back = reader.read();
      QVERIFY2(!back.isNull(), qPrintable(reader.errorString()));
      QCOMPARE(back.size(), QSize(16, 16));
      // Transparent corners stay transparent, the drawing keeps its colours.
      QCOMPARE(back.convertToFormat(QImage::Format_ARGB32), found->image.convertToFormat(QImage::Format_ARGB32));
    }
  }

  void progress_reaches_the_status_bar_only_while_the_service_runs() {
    Fake_Services fakes;
    Gui_Bridge bridge;
    CMainDlg dialog(fakes.services(), bridge, {});
    bridge.set_dialog(&dialog);
    ui_sink::set(&bridge);
    // With the service marked as stopped, the first update must leave the status bar at its
    // initial text, even after the event loop has run.
    server_info().service_running = 0;
    PublishProgress progress;
    progress.state = 2;
    progress.file_num = 7;
    progress.cur_file_idx = 3;
    progress.last_name = "/m/a.rm";
    // Joining at once makes the call finish on a foreign thread before the events are processed,
    // so the outcome doesn't depend on timing.
    std::thread([&progress] { ui_sink::update_publish_progress(progress); }).join();
    QCoreApplication::processEvents();
    QCOMPARE(dialog.status_text(), QString("状态栏"));
    server_info().service_running = 1;
    std::thread([&progress] { ui_sink::update_publish_progress(progress); }).join();
    QCOMPARE(dialog.status_text(), QString("状态栏"));  // not on the calling thread
    QCoreApplication::processEvents();
    // The text is built from cur_file_idx, file_num and last_name, in that order.
    QCOMPARE(dialog.status_text(), QString("(3/7)正在发布影片：/m/a.rm"));
    // The sink holds a pointer to a local bridge, so it is cleared before the bridge goes out of
    // scope.
    ui_sink::clear();
    server_info().service_running = 0;
  }

  // Completions and sink calls keep coming from other threads while the console closes; none
  // may reach a window after it is gone (run under ThreadSanitizer and AddressSanitizer).
  void completions_fired_while_closing_reach_no_window() {
    Fake_Services fakes;
    // Bridge, dialog and probe are held by pointers so that the test can destroy them one by one,
    // in the order of a real shutdown.
    auto bridge = std::make_unique<Gui_Bridge>();
    auto dialog = std::make_unique<CMainDlg>(fakes.services(), *bridge, CMainDlg::Core_Calls{});
    auto probe = std::make_unique<Probe>();
    bridge->set_dialog(dialog.get());
    ui_sink::set(bridge.get());
    server_info().service_running = 1;
    Probe::calls = 0;
    Probe::calls_after_end = 0;

    std::atomic<bool> stop{false};
    // The delegate is made while the probe is alive, and the worker goes on calling it after the
    // probe is gone. The bridge has to drop those late calls.
    CppEvent::delegate done = bridge->completion(probe.get(), &Probe::on_done);
    std::thread worker([&] {
      PublishProgress progress;
      progress.state = 1;
      while (!stop) {
        done(0);
        ui_sink::update_publish_progress(progress);
        ui_sink::sync_seed_file_info();
        ui_sink::refresh_path_info();
        std::this_thread::yield();
      }
    });
    // No early return while the thread runs: the checks come after it is joined.
    QTest::qWaitFor([] { return Probe::calls > 10; }, 10000);
    // Read now, because the dialog no longer exists when the checks at the end run.
    const bool reached = dialog->status_text() != QString("状态栏");

    // The shutdown's order: the sink is cleared, the windows go while the worker still fires,
    // then the worker is joined and the queued calls run against nothing.
    ui_sink::clear();
    // The bridge forgets the dialog before the dialog is destroyed; the other way round, a queued
    // call could still find the old pointer.
    bridge->set_dialog(nullptr);
    dialog.reset();
    probe.reset();
    // Gives the worker 20 ms to fire at windows that are gone, while this thread's event loop
    // handles what it queues.
    QTest::qWait(20);
    stop = true;
    worker.join();
    QCoreApplication::processEvents();
    // The bridge goes last: until the join the worker still calls through it, and the events just
    // processed may need it too.
    bridge.reset();
    server_info().service_running = 0;
    QVERIFY(reached);
    QVERIFY(Probe::calls > 10);
    QCOMPARE(Probe::calls_after_end.load(), 0);
  }

  void close_command_and_cancel_end_the_dialog_with_their_ids() {
    Fake_Services fakes;
    Gui_Bridge bridge;
    CMainDlg dialog(fakes.services(), bridge, {});
    QCOMPARE(dialog.windowTitle(), QString("TovrinQUMA服务器 0.87Beta"));
    QCOMPARE(dialog.minimumSize(), QSize(700, 500));
    QCOMPARE(dialog.tabs()->count(), 3);
    QCOMPARE(dialog.tabs()->tabText(2), QString("选项设置"));
    dialog.show();
    dialog.menu()->findChild<QAction*>("32796")->trigger();
    // The command's id becomes the dialog's result, so the caller can tell this way of closing
    // from Escape, which gives 2.
    QCOMPARE(dialog.result(), 32796);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(dialog.result(), 2);
    dialog.menu()->findChild<QAction*>("32795")->trigger();
    QCOMPARE(fakes.modal.shown, std::vector<QString>{"关于TovrinQUMA服务器"});
  }
};

KX_QT_TEST(Shell_Test)
#include "shell_test.moc"
