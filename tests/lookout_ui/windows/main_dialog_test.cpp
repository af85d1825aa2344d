// The main dialog over a temporary install tree: the daemon service's poll, the start and stop
// flows, conveyor's port kept equal to the upload port, the domain and port changes, publishing
// progress from other threads, and the server information pane.
#include "fake_services.h"
#include "test_main.h"

#include "common/socket_helpers.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/server_info.h"
#include "lookout/core/ui_sink.h"
#include "lookout/ui/dlg_modify_upload_port.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/main_dialog.h"
#include "lookout/ui/server_info_pane.h"
#include "lookout/ui/setting_pane.h"
#include "lookout/upload_port/upload_port_settings.h"
#include "tests/support/captured_log.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using Ids = std::vector<std::uint32_t>;

// A pane that counts its notices.
struct Counting_Pane : QWidget, CSettingPaneBase {
  // The counts show whether a notice came twice or not at all, which a flag would hide.
  int shown = 0, left = 0;
  void OnPaneShow() override { ++shown; }
  void OnPaneLeave() override { ++left; }
};

}  // namespace

// The dialog's timer and completion handlers are mostly called directly instead of waiting for the
// real intervals. What the tests compare is the toolbar and status texts, the ids of the posted
// requests, the calls on the fake service, and the two files in the tree: the settings store and
// conveyor's settings.conf.
class Main_Dialog_Test : public QObject {
  Q_OBJECT

 private:
  // The dialog is built from the fakes and the bridge, so it is declared after them and would be
  // destroyed first.
  std::unique_ptr<QTemporaryDir> tree_;
  std::unique_ptr<Fake_Services> fakes_;
  std::unique_ptr<Gui_Bridge> bridge_;
  std::unique_ptr<CMainDlg> dialog_;

  std::string file(const char* relative) const { return tree_->filePath(relative).toStdString(); }
  // Writes the file but does not drop settings already loaded, so tests call it before they make
  // the dialog.
  void write_store(const std::string& text) { std::ofstream(file("dat/monitor.dat")) << text; }
  // Loads the copied file, changes the port and saves it again. A failed QCOMPARE in here marks
  // the test as failed but returns from this helper alone, so the test goes on.
  void write_conveyor_port(std::uint16_t port) {
    Settings settings;
    settings.set_file(file("conf/settings.conf"));
    QCOMPARE(settings.load(), 0);
    QCOMPARE(settings.set_port(port), 0);
    QCOMPARE(settings.save(), 0);
  }
  // A new Settings object reads the file on every call, so the result is what the dialog saved and
  // not a value held in memory.
  std::uint16_t conveyor_port() const {
    Settings settings;
    settings.set_file(file("conf/settings.conf"));
    settings.load();
    return settings.port();
  }
  // Supplies just the monitor port. 7999 is a fixed number that the server information test
  // expects to find again in row 5.
  void make_dialog() {
    CMainDlg::Core_Calls core;
    core.monitor_port = [] { return std::uint16_t(7999); };
    dialog_ = std::make_unique<CMainDlg>(fakes_->services(), *bridge_, std::move(core));
  }
  // The ids as the tests use them: 1023 shows the domain or address, 1024 the upload port, and
  // 1025 the service state, which also starts and stops the service.
  QString button_text(int id) const { return dialog_->action(id)->text(); }
  bool buttons_enabled() const {
    return dialog_->action(1023)->isEnabled() && dialog_->action(1024)->isEnabled() &&
           dialog_->action(1025)->isEnabled();
  }
  // Not the opposite of buttons_enabled: if one button differs from the others, both functions
  // return false, so a partly disabled toolbar fails either check.
  bool buttons_disabled() const {
    return !dialog_->action(1023)->isEnabled() && !dialog_->action(1024)->isEnabled() &&
           !dialog_->action(1025)->isEnabled();
  }

 private slots:
  void init() {
    tree_ = std::make_unique<QTemporaryDir>();
    // The directories must exist before the copy below, which throws if it cannot create its
    // target. Conveyor's settings start from the staged file, so loading them works on a complete
    // one.
    for (const char* sub : {"bin", "conf", "dat"}) QDir(tree_->path()).mkdir(sub);
    std::filesystem::copy_file(std::string(KX_STAGE_DIR) + "/conf/settings.conf", file("conf/settings.conf"));
    init_app_paths(file("bin"));
    server_info().service_running = 0;
    fakes_ = std::make_unique<Fake_Services>();
    bridge_ = std::make_unique<Gui_Bridge>();
  }
  // The sink is cleared first, because it holds a plain pointer to the bridge, and the bridge
  // holds one to the dialog. After that the objects go in the reverse order of their creation.
  void cleanup() {
    ui_sink::clear();
    dialog_.reset();
    bridge_.reset();
    fakes_.reset();
    CMonitorSettings::destroy();
    server_info().service_running = 0;
    tree_.reset();
  }

  // The flag column is what the console believed before the look, and flag_after is what it must
  // believe afterwards. The posted ids show that requests go out on the change to running, not on
  // every look.
  void timer1_follows_the_daemon_service_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status");
    QTest::addColumn<Ids>("posted");
    QTest::addColumn<int>("flag_after");
    QTest::newRow("stopped, 0") << 1 << true << 0 << "服务已停止(点击启动)" << "服务已停止" << Ids{} << 0;
    QTest::newRow("stopped, 1") << 1 << true << 1 << "服务已停止(点击启动)" << "服务已停止" << Ids{} << 0;
    // The fake still reports state 4 here, but the query itself fails, and that counts as stopped
    // whatever the state says.
    QTest::newRow("unreadable, 1") << 4 << false << 1 << "服务已停止(点击启动)" << "服务已停止" << Ids{} << 0;
    // Just state 4 counts as running; a service that is still starting is shown as stopped.
    QTest::newRow("start pending, 0") << 2 << true << 0 << "服务已停止(点击启动)" << "服务已停止" << Ids{} << 0;
    // The flag goes from 0 to 1, so requests 7 and 9 are posted once. In the next row the flag is
    // 1 already and nothing is sent.
    QTest::newRow("running, 0") << 4 << true << 0 << "服务正在运行" << "状态栏" << Ids{7, 9} << 1;
    QTest::newRow("running, 1") << 4 << true << 1 << "服务正在运行" << "状态栏" << Ids{} << 1;
  }
  void timer1_follows_the_daemon_service() {
    QFETCH(int, state);
    QFETCH(bool, readable);
    QFETCH(int, flag);
    QFETCH(QString, button);
    QFETCH(QString, status);
    QFETCH(Ids, posted);
    QFETCH(int, flag_after);
    make_dialog();
    fakes_->service_control.state = static_cast<std::uint32_t>(state);
    fakes_->service_control.readable = readable;
    server_info().service_running = static_cast<std::uint8_t>(flag);
    dialog_->OnTimer1();
    QCOMPARE(button_text(1025), button);
    QCOMPARE(dialog_->status_text(), status);
    QCOMPARE(fakes_->requests.ids(), posted);
    QCOMPARE(int(server_info().service_running.load()), flag_after);
    QVERIFY(buttons_enabled());
    // A stopped service shows its state in the server information at once.
    if (flag_after == 0) QCOMPARE(dialog_->server_info_pane()->state(3), QString("服务停止"));
  }

  void timer2_probes_the_ports_in_every_state() {
    make_dialog();
    dialog_->OnTimer2();
    fakes_->service_control.state = 4;
    dialog_->OnTimer1();
    dialog_->OnTimer2();
    // The first 9 comes from timer 2 while the service is stopped. Timer 1 then sees it running
    // and posts 7 and 9, and the second timer 2 call adds the last 9.
    QCOMPARE(fakes_->requests.ids(), (Ids{9, 7, 9, 9}));
    QCOMPARE(dialog_->timer2()->interval(), 10000);
    QCOMPARE(dialog_->timer1()->interval(), 2000);
  }

  void start_click_holds_the_buttons_and_timers_until_its_completion() {
    make_dialog();
    dialog_->OnInitDialog();
    QVERIFY(dialog_->timer1()->isActive() && dialog_->timer2()->isActive());
    // Lets the events queued by the initialisation run, so that what they post is completed on the
    // next line and does not mix with the start request.
    QTest::qWait(0);
    fakes_->requests.complete_all(0);  // whatever the first look posted
    dialog_->action(1025)->trigger();
    // Looks at the last id, because the initialisation may have posted others before it.
    QCOMPARE(fakes_->requests.ids().back(), 0u);
    QCOMPARE(dialog_->status_text(), QString("正在启动服务..."));
    QCOMPARE(button_text(1025), QString("服务正在启动"));
    QVERIFY(buttons_disabled());
    // A look at the service enables the buttons again, as the end of this test shows. With the
    // timers running, a poll in the middle of the start would release them too early.
    QVERIFY(!dialog_->timer1()->isActive() && !dialog_->timer2()->isActive());

    fakes_->requests.complete_all(0);
    QCOMPARE(dialog_->status_text(), QString("正在启动服务..."));  // not on the worker's thread
    QTRY_COMPARE(dialog_->status_text(), QString("启动服务成功，正在更新状态"));
    // The completion restarts the timers but leaves the buttons alone. Which texts and buttons are
    // right is decided by the next look at the service, made by hand below instead of after 2
    // seconds.
    QVERIFY(dialog_->timer1()->isActive() && dialog_->timer2()->isActive());
    QVERIFY(buttons_disabled());  // until the next look at the service
    fakes_->service_control.state = 4;
    dialog_->OnTimer1();
    QVERIFY(buttons_enabled());
    QCOMPARE(button_text(1025), QString("服务正在运行"));
  }

  void stop_completion_shows_stopping_until_the_next_look() {
    make_dialog();
    server_info().service_running = 1;
    // The flag and the toolbar state are set to running by hand, so that the same handler takes
    // the stop path and posts request 1 instead of 0.
    dialog_->UpdateToolbar(CMainDlg::running);
    dialog_->OnStartStopService();
    QCOMPARE(fakes_->requests.ids(), Ids{1});
    QCOMPARE(dialog_->status_text(), QString("正在停止服务..."));
    // Result 1 is a failure. The status line says so, but the button and the display state stay at
    // stopping, since the completion does not decide whether the service runs.
    fakes_->requests.complete_all(1);
    QTRY_COMPARE(dialog_->status_text(), QString("停止服务失败"));
    QCOMPARE(button_text(1025), QString("服务正在停止"));
    QCOMPARE(dialog_->display_state(), int(CMainDlg::stopping));
    QVERIFY(dialog_->timer1()->isActive());
    // The service is now found stopped although the stop was reported as failed: the look at the
    // service has the last word on the button.
    fakes_->service_control.state = 1;
    dialog_->OnTimer1();
    QCOMPARE(button_text(1025), QString("服务已停止(点击启动)"));
  }

  void conveyor_port_follows_the_upload_port_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("conveyor");
    QTest::addColumn<int>("after");
    QTest::addColumn<bool>("restarted");
    QTest::newRow("9000 over 8080") << 9000 << 8080 << 9000 << true;
    QTest::newRow("equal") << 8080 << 8080 << 8080 << false;
    // 70000 does not fit in 16 bits. Cut down it would become 4464, a usable port, so the range
    // has to be checked before the value is narrowed.
    QTest::newRow("70000 is no port") << 70000 << 8080 << 8080 << false;
    QTest::newRow("0 is no port") << 0 << 8080 << 8080 << false;
  }
  void conveyor_port_follows_the_upload_port() {
    QFETCH(int, stored);
    QFETCH(int, conveyor);
    QFETCH(int, after);
    QFETCH(bool, restarted);
    write_store("seedhost.cdn.bind.ip=vod.example.com\nseedhost.cdn.bind.port=" + std::to_string(stored) + "\n");
    write_conveyor_port(static_cast<std::uint16_t>(conveyor));
    // The service must be running for a restart to be expected; the stopped case has a test of its
    // own below.
    fakes_->service_control.state = 4;
    kxtest::Captured_Log log("MainDlg");
    make_dialog();
    dialog_->LoadServerSettings();
    QCOMPARE(int(conveyor_port()), after);
    QCOMPARE(fakes_->service_control.calls.empty(), !restarted);
    if (restarted) {
      // The order counts: the service is stopped before it is started, so that it comes up with
      // the new port.
      QCOMPARE(fakes_->service_control.calls,
               (std::vector<std::string>{"stop QUMADaemonService", "start QUMADaemonService"}));
    }
    // True for 70000 and 0, where the stored value was not taken over. For 9000 and for equal
    // ports stored and after are the same, so no warning is expected.
    QCOMPARE(log.has(log4cplus::WARN_LOG_LEVEL, "is no upload port"), stored != after && !restarted);
    // The server information takes the stored number even when it is no port: 70000 gives 70000
    // and 70001, and conveyor's file still keeps 8080.
    QCOMPARE(int(server_info().CDNPort), stored);
    QCOMPARE(int(server_info().AdvPort), stored + 1);
    QCOMPARE(server_info().ServerAddr(), std::string("vod.example.com"));
  }

  void a_changed_port_on_a_stopped_daemon_leaves_it_stopped() {
    write_store("seedhost.cdn.bind.port=9000\n");
    write_conveyor_port(8080);
    make_dialog();
    dialog_->LoadServerSettings();
    // The file is brought into line even though the service is stopped. It is not started just
    // because its port changed.
    QCOMPARE(int(conveyor_port()), 9000);
    QVERIFY(fakes_->service_control.calls.empty());
  }

  void empty_domain_shows_the_hosts_own_address() {
    write_store("seedhost.cdn.bind.port=8080\n");
    make_dialog();
    dialog_->OnInitDialog();
    std::uint32_t own = 0;
    // The expected text depends on the machine, so the test is skipped where there is no address
    // to compare with. The address comes in host order and is turned to network order for the
    // conversion to text.
    if (!get_local_ip(own)) QSKIP("this host has no non-loopback IPv4 address");
    QCOMPARE(button_text(1023), QString("域名/IP: %1").arg(QString::fromStdString(ip_to_string(htonl(own)))));
    QCOMPARE(button_text(1024), QString("上传端口: 8080"));
  }

  void domain_and_port_changes_store_and_show_the_new_text_data() {
    QTest::addColumn<int>("running");
    QTest::newRow("stopped: no notice") << 0;
    QTest::newRow("running: notice") << 1;
  }
  void domain_and_port_changes_store_and_show_the_new_text() {
    QFETCH(int, running);
    write_store("seedhost.cdn.bind.ip=old.example.com\nseedhost.cdn.bind.port=8080\n");
    // Equal to the stored upload port, so loading the settings restarts nothing, and the empty
    // call list at the end speaks for the two changes alone.
    write_conveyor_port(8080);
    make_dialog();
    dialog_->LoadServerSettings();
    server_info().service_running = static_cast<std::uint8_t>(running);
    dialog_->UpdateToolbar(running ? CMainDlg::running : CMainDlg::stopped);
    QString typed;
    // Captures typed by reference, so one function serves both dialogs with whatever text was set
    // last. Clicking the button named "1" closes the dialog through its own checks, and its result
    // is handed back as a modal run would.
    fakes_->modal.drive = [&typed](QDialog& d) {
      auto* edit = d.findChild<QLineEdit*>();
      edit->setText(typed);
      d.findChild<QPushButton*>("1")->click();
      return d.result();
    };
    typed = "new.example.com";
    dialog_->OnModifyDomain();
    typed = "9100";
    dialog_->OnModifyUploadPort();
    // One notice for each change while the service runs, and none while it is stopped.
    QCOMPARE(fakes_->prompts.informations.size(), std::size_t(running ? 2 : 0));
    if (running) QCOMPARE(fakes_->prompts.informations[0], QString("提示|该配置将在下次服务启动后生效。"));
    QCOMPARE(button_text(1023), QString("域名/IP: new.example.com"));
    QCOMPARE(button_text(1024), QString("上传端口: 9100"));
    QCOMPARE(int(conveyor_port()), 9100);
    QVERIFY(fakes_->service_control.calls.empty());
    // The running services keep the old values until the console starts again.
    QCOMPARE(server_info().ServerAddr(), std::string("old.example.com"));
    QCOMPARE(int(server_info().CDNPort), 8080);
    // Drops the settings in memory, so the two checks below read what was written to the file.
    CMonitorSettings::destroy();
    CMonitorSettings& reloaded = CMonitorSettings::instance();
    QCOMPARE(reloaded.get_string("seedhost.cdn.bind.ip"), std::string("new.example.com"));
    QCOMPARE(reloaded.get_int("seedhost.cdn.bind.port", 0), 9100);
  }

  void a_cancelled_change_changes_nothing() {
    write_store("seedhost.cdn.bind.ip=old.example.com\nseedhost.cdn.bind.port=8080\n");
    make_dialog();
    dialog_->LoadServerSettings();
    // Marked as running so that a wrongly accepted change would show its notice; while stopped,
    // the empty list of messages would prove nothing.
    server_info().service_running = 1;
    dialog_->OnModifyDomain();
    dialog_->OnModifyUploadPort();
    QVERIFY(fakes_->prompts.informations.empty());
    // Both dialogs did open, in this order. The unchanged settings therefore come from the
    // cancelled result, which is the fake's default, and not from a handler that returned early.
    QCOMPARE(fakes_->modal.shown, (std::vector<QString>{"修改域名/IP", "修改上传端口"}));
    QCOMPARE(CMonitorSettings::instance().get_string("seedhost.cdn.bind.ip"), std::string("old.example.com"));
  }

  void publish_progress_from_another_thread_data() {
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("status");
    QTest::newRow("totals") << 1 << 0 << "" << "总文件数：10，已发布文件数：4";
    QTest::newRow("scan") << 1 << 1 << "" << "开始扫描...";
    // The pair is the current index and the file count of the progress record, 3 and 7, not the
    // totals of 10 and 4 used in the first row.
    QTest::newRow("publishing") << 1 << 2 << "/m/a.rm" << "(3/7)正在发布影片：/m/a.rm";
    QTest::newRow("published") << 1 << 3 << "/m/a.rm" << "已发布文件: /m/a.rm";
    // Without a name there is nothing to show, so the status bar keeps its initial text, as it
    // does for an unknown kind and while the service is not running.
    QTest::newRow("published, no name") << 1 << 3 << "" << "状态栏";
    QTest::newRow("unknown kind") << 1 << 9 << "/m/a.rm" << "状态栏";
    QTest::newRow("service not running") << 0 << 1 << "" << "状态栏";
  }
  void publish_progress_from_another_thread() {
    QFETCH(int, running);
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, status);
    make_dialog();
    // Progress passes from the sink to the bridge and on to the dialog, so both links must be set
    // before the thread starts.
    bridge_->set_dialog(dialog_.get());
    ui_sink::set(bridge_.get());
    server_info().service_running = static_cast<std::uint8_t>(running);
    PublishProgress progress;
    progress.state = static_cast<std::int16_t>(kind);
    progress.total_file_num = 10;
    progress.total_pubedfile_num = 4;
    progress.file_num = 7;
    progress.cur_file_idx = 3;
    progress.last_name = name.toStdString();
    // The thread has ended before any events are processed, so the text checked below must have
    // reached the dialog through the GUI thread's event queue.
    std::thread([&progress] { ui_sink::update_publish_progress(progress); }).join();
    QCoreApplication::processEvents();
    QCOMPARE(dialog_->status_text(), status);
  }

  void seed_sync_and_path_refresh_reach_the_core_from_another_thread() {
    int seed_requests = 0, recounts = 0;
    CMainDlg::Core_Calls core;
    core.request_seed_info = [&] { ++seed_requests; };
    core.update_path_info = [&] { ++recounts; };
    core.path_counts = [] { return std::pair<std::uint32_t, std::uint32_t>{12, 5}; };
    dialog_ = std::make_unique<CMainDlg>(fakes_->services(), *bridge_, std::move(core));
    bridge_->set_dialog(dialog_.get());
    ui_sink::set(bridge_.get());
    server_info().service_running = 1;
    std::thread([] {
      ui_sink::sync_seed_file_info();
      ui_sink::refresh_path_info();
    }).join();
    // Still 0 although both calls have returned: the core is not called on the other thread but
    // when the GUI thread runs its events.
    QCOMPARE(seed_requests + recounts, 0);
    QCoreApplication::processEvents();
    QCOMPARE(seed_requests, 1);
    QCOMPARE(recounts, 1);
    QCOMPARE(dialog_->status_text(), QString("总文件数：12，已发布文件数：5"));
    // A successful server-information request asks for the seed records as well.
    dialog_->OnUpdateServerInfoFinished(0);
    dialog_->OnUpdateServerInfoFinished(1);
    // One request came from the thread and one from the result 0; the failed result 1 adds none.
    QCOMPARE(seed_requests, 2);
  }

  void server_information_shows_states_and_colours_data() {
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("upload");
    QTest::addColumn<int>("advert");
    QTest::addColumn<int>("monitor");
    QTest::addColumn<QStringList>("states");
    // All three ports count as answering here, yet the rows say stopped: the service flag is
    // looked at before the port states.
    QTest::newRow("stopped") << 0 << 0 << 0 << 0 << QStringList{"服务停止", "服务停止", "服务停止"};
    QTest::newRow("all answer") << 1 << 0 << 0 << 0 << QStringList{"正常", "正常", "正常"};
    QTest::newRow("advert closed") << 1 << 0 << 1 << 0 << QStringList{"正常", "异常", "正常"};
    QTest::newRow("monitor unreachable") << 1 << 1 << 0 << 1 << QStringList{"异常", "正常", "异常"};
  }
  void server_information_shows_states_and_colours() {
    QFETCH(int, running);
    QFETCH(int, upload);
    QFETCH(int, advert);
    QFETCH(int, monitor);
    QFETCH(QStringList, states);
    make_dialog();
    ServerInfo& info = server_info();
    info.set_ServerAddr("10.1.2.3");
    info.CDNPort = 8080;
    info.AdvPort = 8081;
    info.service_running = static_cast<std::uint8_t>(running);
    info.CDNPortStatus = static_cast<std::uint32_t>(upload);
    info.AdvPortStatus = static_cast<std::uint32_t>(advert);
    info.service_unreachable = static_cast<std::uint32_t>(monitor);
    // The shown states come from the values set above; the argument 1 does not keep the pane from
    // being refreshed.
    dialog_->OnUpdatePortInfoFinished(1);
    CWndServerInfo* pane = dialog_->server_info_pane();
    QCOMPARE(pane->address(), QString("10.1.2.3"));
    QCOMPARE(pane->port(3), QString("8080"));
    QCOMPARE(pane->port(4), QString("8081"));
    QCOMPARE(pane->port(5), QString("7999"));
    // Rows 3, 4 and 5 are the upload, advert and monitor ports, which match states[0] to
    // states[2]. Green stands for normal alone, so a stopped service is as red as a port that
    // fails.
    for (int row = 3; row <= 5; ++row) {
      const QString state = states[row - 3];
      QCOMPARE(pane->state(row), state);
      QCOMPARE(pane->state_colour(row), state == "正常" ? QColor(0, 128, 0) : QColor(255, 0, 0));
    }
    // This state belongs to the whole process, and cleanup resets just the running flag, so the
    // port states are set to 1 here for the tests that follow.
    info.CDNPortStatus = 1;
    info.AdvPortStatus = 1;
    info.service_unreachable = 1;
  }

  void switching_panes_leaves_only_when_another_is_chosen() {
    CWndSettingPane container;
    Counting_Pane first, second;
    // The same object is passed twice, as the widget to display and as the receiver of the
    // notices, because the two base classes are unrelated.
    container.add_pane(&first, &first);
    container.add_pane(&second, &second);
    CWndSettingItemSelector selector({"综合信息", "信任域设置"});
    selector.set_pane(&container);
    container.SwitchPane(0);
    QCOMPARE(first.shown, 1);
    // Choosing the pane already shown, from the list or directly, must give no notice. A leave
    // notice here would ask the operator about unsaved rows without any pane being left.
    selector.setCurrentRow(0);
    container.SwitchPane(0);
    QCOMPARE(first.left, 0);
    QCOMPARE(first.shown, 1);
    selector.setCurrentRow(1);
    QCOMPARE(first.left, 1);
    QCOMPARE(second.shown, 1);
    QCOMPARE(container.currentWidget(), static_cast<QWidget*>(&second));
    // Showing a pane must not make the pane widget itself take the focus; a plain QWidget starts
    // with this policy and has to keep it.
    QCOMPARE(second.focusPolicy(), Qt::NoFocus);
    // The panes are locals, not owned by the container. removeWidget takes them out without
    // deleting them.
    container.removeWidget(&first);
    container.removeWidget(&second);
  }
};

// As in any source file that declares a Q_OBJECT class, the moc output is included after the
// class.
KX_QT_TEST(Main_Dialog_Test)
#include "main_dialog_test.moc"
