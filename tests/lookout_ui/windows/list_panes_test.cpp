// The trusted-domain and IP filter panes over a temporary monitor.dat: what they load, what the
// operator may add, the row menu, what a save stores and sends, the completion of that request
// coming from another thread, and the question before unsaved rows are left.
#include "fake_services.h"
#include "test_main.h"

#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/server_info.h"
#include "lookout/ui/gui_bridge.h"
#include "lookout/ui/ip_address_edit.h"
#include "lookout/ui/main_dialog.h"
#include "lookout/ui/setting_pane.h"
#include "lookout/ui/wnd_auth_domain.h"
#include "lookout/ui/wnd_ip_filter.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <sstream>

namespace {

using Ids = std::vector<std::uint32_t>;
// The values double as positions: the main dialog's setting selector shows these panes at row 1 +
// kind, so the domain pane is row 1 and the IP pane is row 2. Renumbering them breaks the
// pane-switching test.
enum Pane_Kind { domain_pane = 0, ip_pane = 1 };

// One row as shown: the box, then the texts of columns 1 onwards.
QStringList row_of(const QTableWidget& list, int row) {
  // Needs an existing row with an item in every column, since the item pointers are used without a
  // check. The check state is read from column 0 alone and that column's text is ignored.
  QStringList out{list.item(row, 0)->checkState() == Qt::Checked ? "on" : "off"};
  for (int c = 1; c < list.columnCount(); ++c) out << list.item(row, c)->text();
  return out;
}

// Splitting keeps empty parts, so "10..0.3" blanks the second field, and "" gives a single empty
// part that blanks all four. The text is set directly rather than typed, so no key handling or
// focus movement takes part.
void type_address(Ip_Address_Edit& edit, const QString& dotted) {
  const QStringList parts = dotted.split('.');
  for (int i = 0; i < 4; ++i) edit.field(i)->setText(i < parts.size() ? parts[i] : QString());
}

}  // namespace

// Each test builds a pane over its own temporary tree, acts on it through its handlers or widgets,
// then checks three places: the rows shown, the requests and prompts the fakes recorded, and the
// store file read afresh. The panes work on process-wide settings and server state, which is why
// those are reset around every test.
class List_Panes_Test : public QObject {
  Q_OBJECT

 private:
  // The order matters: the pane is built from the fakes and the bridge, so it is declared after
  // them and would be destroyed before them.
  std::unique_ptr<QTemporaryDir> tree_;
  std::unique_ptr<Fake_Services> fakes_;
  std::unique_ptr<Gui_Bridge> bridge_;
  std::unique_ptr<List_Pane_Base> pane_;

  // The application is told just the bin directory; the store is expected in the dat directory
  // beside it, which init creates.
  std::string store_file() const { return tree_->filePath("dat/monitor.dat").toStdString(); }
  // Drops the loaded settings first, so the next use of the instance reads this text instead of
  // values kept in memory. The temporary stream closes at the end of its statement, so the text is
  // in the file on return.
  void write_store(const std::string& text) {
    CMonitorSettings::destroy();
    std::ofstream(store_file()) << text;
  }
  // Reads the raw text without the settings class, so a test can show that the file was not
  // rewritten at all. A missing file gives an empty string.
  std::string store_text() const {
    std::ifstream in(store_file());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The file as the next console start reads it.
  CMonitorSettings& reread_store() {
    // Without this the checks could pass on values that live in memory and did not reach the file.
    // A reference from an earlier call must not be used after it.
    CMonitorSettings::destroy();
    return CMonitorSettings::instance();
  }
  // Ends with a dot, so callers append "count" or an entry key such as "2.valid" directly.
  static const char* prefix(int kind) { return kind == domain_pane ? "seedhost.authdomain.config." : "seedhost.ipfilter.config."; }

  // The store must be in place before this call, because the pane shows what it finds there. A
  // second call replaces the earlier pane, and references to that one become invalid.
  List_Pane_Base& make(int kind) {
    if (kind == domain_pane) {
      pane_ = std::make_unique<CWndAuthDomain>(fakes_->services(), *bridge_);
    } else {
      pane_ = std::make_unique<CWndIPFilter>(fakes_->services(), *bridge_);
    }
    pane_->resize(600, 400);
    return *pane_;
  }
  // Both casts are unchecked: they hold only when the last make was given the matching kind.
  CWndAuthDomain& domain() { return static_cast<CWndAuthDomain&>(*pane_); }
  CWndIPFilter& ip() { return static_cast<CWndIPFilter&>(*pane_); }
  // Adds one row as the operator would, allowed.
  void add_one(int kind, const QString& text) {
    if (kind == domain_pane) {
      domain().domain_edit()->setText(text);
      domain().OnAllow();
    } else {
      type_address(*ip().begin_address(), text);
      type_address(*ip().end_address(), text);
      ip().OnAllow();
    }
  }
  // A store of `n` valid entries: the default one and n - 1 allowed ones.
  void write_entries(int kind, int n) {
    std::string text;
    const std::string p = prefix(kind);
    text += p + "count=" + std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
      const std::string e = p + std::to_string(i);
      const std::string value = i == 0 ? "default" : "10.0.0." + std::to_string(i);
      text += e + ".valid=1\n" + e + ".type=1\n";
      if (kind == domain_pane) {
        text += e + ".domain=" + (i == 0 ? "default" : "site" + std::to_string(i) + ".com") + "\n";
      } else {
        text += e + ".beginip=" + value + "\n" + e + ".endip=" + value + "\n";
      }
    }
    write_store(text);
  }
  // Runs what is already queued and returns at once. It suits checks that nothing happens, where a
  // QTRY macro would have no condition to wait for.
  static void settle() { QCoreApplication::processEvents(); }

 private slots:
  // Qt Test runs this before every test function and again for every data row. The service is
  // marked as running because a save is refused otherwise; tests of that refusal clear the flag
  // themselves.
  void init() {
    tree_ = std::make_unique<QTemporaryDir>();
    for (const char* sub : {"bin", "dat"}) QDir(tree_->path()).mkdir(sub);
    init_app_paths(tree_->filePath("bin").toStdString());
    server_info().service_running = 1;
    fakes_ = std::make_unique<Fake_Services>();
    bridge_ = std::make_unique<Gui_Bridge>();
  }
  // Runs after a failed check as well. The pane goes before the bridge and fakes it was built
  // from, the settings are dropped so that the next test does not see this tree's values, and the
  // directory is deleted last.
  void cleanup() {
    pane_.reset();
    bridge_.reset();
    fakes_.reset();
    CMonitorSettings::destroy();
    server_info().service_running = 0;
    tree_.reset();
  }

  // Qt Test does not run slots whose names end in _data as tests, so this can sit among the slots
  // as a shared table for the tests that cover both panes.
  void both_data() {
    QTest::addColumn<int>("kind");
    QTest::newRow("trusted domains") << int(domain_pane);
    QTest::newRow("IP filter") << int(ip_pane);
  }

  void a_fresh_store_shows_the_default_entry_data() { both_data(); }
  void a_fresh_store_shows_the_default_entry() {
    QFETCH(int, kind);
    // Writes the defaults before the pane is made. The store holds the word "default" for this
    // entry, while the pane shows a Chinese text for it, in both address columns of the IP pane.
    InitDefaultSettings();
    List_Pane_Base& pane = make(kind);
    QCOMPARE(pane.list()->rowCount(), 1);
    const QStringList expected = kind == domain_pane
                                     ? QStringList{"on", "允许调用", "默认（列表外的所有域名）"}
                                     : QStringList{"on", "允许播放", "默认（列表外的所有IP）", "默认（列表外的所有IP）"};
    QCOMPARE(row_of(*pane.list(), 0), expected);
    // Filling the list must not count as a change by the operator, although it sets the same items
    // that an edit does.
    QVERIFY(!pane.save_button()->isEnabled());
    QCOMPARE(pane.list()->objectName(), QString(kind == domain_pane ? "1017" : "1022"));
  }

  void a_domain_is_added_as_typed() {
    InitDefaultSettings();
    make(domain_pane);
    domain().domain_edit()->setText("abc");
    // The input keeps its text after an add, so the second call adds "abc" again. Neither the
    // missing dot nor the duplicate is refused: the rows are the default, then "abc" twice.
    domain().OnRefuse();
    domain().OnRefuse();
    QCOMPARE(pane_->list()->rowCount(), 3);
    QCOMPARE(row_of(*pane_->list(), 1), (QStringList{"on", "不允许调用", "abc"}));
    QCOMPARE(row_of(*pane_->list(), 2), row_of(*pane_->list(), 1));
    QVERIFY(pane_->save_button()->isEnabled());
    QCOMPARE(domain().domain_edit()->text(), QString("abc"));

    // The empty name is the one input refused here: it gives a message, and the count stays at
    // three.
    domain().domain_edit()->clear();
    domain().OnAllow();
    QCOMPARE(fakes_->prompts.informations, std::vector<QString>{"提示|信任域不能为空！"});
    QCOMPARE(pane_->list()->rowCount(), 3);
  }

  void an_address_range_is_checked_before_it_is_added_data() {
    QTest::addColumn<QString>("begin");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("row");  // empty: refused
    QTest::newRow("across a subnet") << "192.168.1.10" << "192.168.2.5"
                                     << QStringList{"on", "允许播放", "192.168.1.10", "192.168.2.5"};
    QTest::newRow("equal ends") << "10.1.2.3" << "10.1.2.3" << QStringList{"on", "允许播放", "10.1.2.3", "10.1.2.3"};
    QTest::newRow("begin after end") << "10.0.0.2" << "10.0.0.1" << QStringList{};
    QTest::newRow("empty controls") << "" << "" << QStringList{"on", "允许播放", "0.0.0.0", "0.0.0.0"};
    QTest::newRow("blank fields are 0") << "10..0.3" << "10.0.0.3" << QStringList{"on", "允许播放", "10.0.0.3", "10.0.0.3"};
    // Compared unsigned, the first field most significant.
    QTest::newRow("high first field") << "10.0.0.1" << "200.0.0.1"
                                      << QStringList{"on", "允许播放", "10.0.0.1", "200.0.0.1"};
    QTest::newRow("high begin") << "200.0.0.1" << "10.0.0.1" << QStringList{};
    // 0x010203FF is below 0x02000000, so the range is accepted. With the fields weighed in the
    // opposite order, the 255 would make the begin the larger end.
    QTest::newRow("last field least") << "1.2.3.255" << "2.0.0.0" << QStringList{"on", "允许播放", "1.2.3.255", "2.0.0.0"};
  }
  void an_address_range_is_checked_before_it_is_added() {
    QFETCH(QString, begin);
    QFETCH(QString, end);
    QFETCH(QStringList, row);
    // No store is written here, so the list starts empty and the counts below are 0 after a
    // refusal and 1 after an add, with no default row.
    make(ip_pane);
    type_address(*ip().begin_address(), begin);
    type_address(*ip().end_address(), end);
    ip().OnAllow();
    if (row.isEmpty()) {
      QCOMPARE(fakes_->prompts.informations, std::vector<QString>{"提示|IP范围设置错误！"});
      QCOMPARE(pane_->list()->rowCount(), 0);
      QVERIFY(!pane_->modified());
    } else {
      QVERIFY(fakes_->prompts.informations.empty());
      QCOMPARE(pane_->list()->rowCount(), 1);
      QCOMPARE(row_of(*pane_->list(), 0), row);
      QVERIFY(pane_->save_button()->isEnabled());
    }
  }

  void an_address_field_takes_only_an_octet() {
    Ip_Address_Edit edit;
    edit.show();
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    // Focus moves only within an active window, so without this wait the focus checks below could
    // fail whatever the control does.
    edit.focus_first();
    // The third key would make 300, which is above 255, so it is dropped and "30" stays. With two
    // digits the focus has not moved on, which is why the period is needed next.
    QTest::keyClicks(edit.field(0), "300");
    QCOMPARE(edit.field(0)->text(), QString("30"));
    QTest::keyClick(edit.field(0), Qt::Key_Period);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit.field(1)));
    // A third digit completes the field and moves the focus without a period.
    QTest::keyClicks(edit.field(1), "255");
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit.field(2)));
    QCOMPARE(edit.text(), QString("30.255.0.0"));
    // 30 is 0x1E and 255 is 0xFF; the two untouched fields count as 0, and the first field is the
    // highest byte.
    QCOMPARE(edit.value(), 0x1EFF0000u);
  }

  void a_lone_default_address_is_kept_as_text() {
    // Entry 0 has "default" at both ends and is the default entry. Entry 1 has it at the beginning
    // alone, so it is an ordinary row that shows the stored word itself, not the Chinese text.
    write_store(
        "seedhost.ipfilter.config.count=2\n"
        "seedhost.ipfilter.config.0.valid=1\nseedhost.ipfilter.config.0.type=1\n"
        "seedhost.ipfilter.config.0.beginip=default\nseedhost.ipfilter.config.0.endip=default\n"
        "seedhost.ipfilter.config.1.valid=1\nseedhost.ipfilter.config.1.type=0\n"
        "seedhost.ipfilter.config.1.beginip=default\nseedhost.ipfilter.config.1.endip=1.2.3.4\n");
    make(ip_pane);
    QCOMPARE(row_of(*pane_->list(), 1), (QStringList{"on", "不允许播放", "default", "1.2.3.4"}));
    // Nothing was edited, so this checks the round trip: the Chinese text of row 0 must go back as
    // "default", and the odd row 1 must come back unchanged.
    pane_->Save();
    CMonitorSettings& store = reread_store();
    QCOMPARE(store.get_string("seedhost.ipfilter.config.0.beginip"), std::string("default"));
    QCOMPARE(store.get_string("seedhost.ipfilter.config.1.beginip"), std::string("default"));
    QCOMPARE(store.get_string("seedhost.ipfilter.config.1.endip"), std::string("1.2.3.4"));
    QCOMPARE(store.get_int("seedhost.ipfilter.config.1.type", -1), 0);
  }

  void the_row_menu_and_double_click_change_the_type_data() { both_data(); }
  void the_row_menu_and_double_click_change_the_type() {
    QFETCH(int, kind);
    write_entries(kind, 2);
    List_Pane_Base& pane = make(kind);
    pane.show();
    QTableWidget& list = *pane.list();
    const QString allowed = list.item(0, 1)->text();
    const QString refused = kind == domain_pane ? "不允许调用" : "不允许播放";
    const QString toggle_id = kind == domain_pane ? "32789" : "32790";

    // The actions are children of the menu and die with it. Once menu is given the next one below,
    // toggle and remove no longer point to anything, so later steps look the actions up again.
    std::unique_ptr<QMenu> menu = pane.row_menu(0);
    QAction* toggle = menu->findChild<QAction*>(toggle_id);
    QAction* remove = menu->findChild<QAction*>("32791");
    QVERIFY(toggle != nullptr && remove != nullptr);
    // The entry names the type the row would change to, not its current one: an allowed row offers
    // the refusing text.
    QCOMPARE(toggle->text(), QString("更改为“%1”").arg(refused));
    QVERIFY(!remove->isEnabled());
    QVERIFY(pane.row_menu(1)->findChild<QAction*>("32791")->isEnabled());

    // Deleting the default entry does nothing, even as a command.
    list.selectRow(0);
    pane.OnDelete();
    QCOMPARE(list.rowCount(), 2);
    QVERIFY(!pane.modified());

    list.selectRow(1);
    menu = pane.row_menu(1);
    menu->findChild<QAction*>(toggle_id)->trigger();
    QCOMPARE(list.item(1, 1)->text(), refused);
    QVERIFY(pane.modified());
    QCOMPARE(pane.row_menu(1)->findChild<QAction*>(toggle_id)->text(), QString("更改为“%1”").arg(allowed));

    // Clears the mark left by the menu command, so that the checks below show which double click
    // sets it.
    pane.SetModified(false);
    auto double_click = [&list](int row, int column) {
      // The view takes a double click only on the cell the press before it hit.
      const QPoint at = list.visualItemRect(list.item(row, column)).center();
      QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    };
    // Column 2 holds the domain or begin address, and a double click there changes nothing. Only
    // the second one, on the type in column 1, turns the row back to allowed.
    double_click(1, 2);
    QCOMPARE(list.item(1, 1)->text(), refused);
    QVERIFY(!pane.modified());
    double_click(1, 1);
    QCOMPARE(list.item(1, 1)->text(), allowed);
    QVERIFY(pane.modified());

    list.selectRow(1);
    pane.OnDelete();
    QCOMPARE(list.rowCount(), 1);
  }

  void saving_stores_the_rows_and_sends_them_data() { both_data(); }
  void saving_stores_the_rows_and_sends_them() {
    QFETCH(int, kind);
    write_entries(kind, 5);
    List_Pane_Base& pane = make(kind);
    QTableWidget& list = *pane.list();
    // Ticking the box is an edit like any other and must enable the save button, since the click
    // below does nothing on a disabled one.
    list.item(1, 0)->setCheckState(Qt::Unchecked);
    QVERIFY(pane.save_button()->isEnabled());
    // Deletes from the end upwards. Deleting row 3 first would move row 4 into its place, and the
    // second pass would look for a row that no longer exists.
    for (int row : {4, 3}) {
      list.selectRow(row);
      pane.OnDelete();
    }
    QTest::mouseClick(pane.save_button(), Qt::LeftButton);
    QCOMPARE(fakes_->requests.ids(), (Ids{kind == domain_pane ? 5u : 6u}));
    QVERIFY(fakes_->requests.posted()[0].bytes.empty());

    const std::string p = prefix(kind);
    // Rows 0, 1 and 2 are left of the five, so the count is 3. Row 1 was unticked, which is stored
    // as valid = 0; the entry is kept, not dropped.
    CMonitorSettings& store = reread_store();
    QCOMPARE(store.get_int(p + "count", -1), 3);
    QCOMPARE(store.get_int(p + "0.valid", -1), 1);
    QCOMPARE(store.get_int(p + "1.valid", -1), 0);
    QCOMPARE(store.get_int(p + "2.valid", -1), 1);
    QCOMPARE(store.get_int(p + "2.type", -1), 1);
    const std::string text_key = kind == domain_pane ? ".domain" : ".beginip";
    QCOMPARE(store.get_string(p + "0" + text_key), std::string("default"));
    // Entries past the count stay; every reader stops at the count.
    QCOMPARE(store.get_int(p + "3.valid", -1), 1);
    QCOMPARE(store.get_int(p + "4.valid", -1), 1);
    // The request is recorded but has not been completed, and the rows count as unsaved until it
    // succeeds.
    QVERIFY(pane.save_button()->isEnabled());
  }

  void the_completion_comes_back_on_the_gui_thread_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("result");
    QTest::newRow("domains, success") << int(domain_pane) << 0;
    QTest::newRow("domains, failure") << int(domain_pane) << 1;
    QTest::newRow("IP, success") << int(ip_pane) << 0;
    QTest::newRow("IP, failure") << int(ip_pane) << 1;
  }
  void the_completion_comes_back_on_the_gui_thread() {
    QFETCH(int, kind);
    QFETCH(int, result);
    InitDefaultSettings();
    List_Pane_Base& pane = make(kind);
    add_one(kind, "10.0.0.1");
    pane.Save();
    // The worker thread has ended by the time this returns. If the button is still enabled on the
    // next line, the completion was queued for the GUI thread and not run by the worker.
    fakes_->requests.complete_all(result);
    QVERIFY(pane.save_button()->isEnabled());  // not before the GUI thread runs it
    // Success shows itself by the disabled button and failure by a message, so the condition
    // waited for depends on the result. After a failure the button stays enabled and the save can
    // be tried again.
    QTRY_VERIFY(result != 0 ? !fakes_->prompts.informations.empty() : !pane.save_button()->isEnabled());
    if (result != 0) {
      QCOMPARE(fakes_->prompts.informations, std::vector<QString>{"提示|保存配置失败，请检查QUMA服务器是否正常运行！"});
      QVERIFY(pane.save_button()->isEnabled());
    }
  }

  void a_completion_after_the_pane_is_gone_does_nothing() {
    InitDefaultSettings();
    make(domain_pane);
    add_one(domain_pane, "a.com");
    pane_->Save();
    pane_.reset();
    // Uses the failing result because it would show a message if it still reached the pane; a
    // success would be silent and prove nothing.
    fakes_->requests.complete_all(1);
    settle();
    QVERIFY(fakes_->prompts.informations.empty());
  }

  void saving_while_the_service_is_stopped_stores_nothing_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("domains") << int(domain_pane) << "提示|必须启动服务，才能配置信任域！";
    QTest::newRow("IP") << int(ip_pane) << "提示|必须启动服务，才能配置IP过滤！";
  }
  void saving_while_the_service_is_stopped_stores_nothing() {
    QFETCH(int, kind);
    QFETCH(QString, message);
    write_entries(kind, 1);
    const std::string before = store_text();
    List_Pane_Base& pane = make(kind);
    add_one(kind, "10.0.0.9");
    // The service stops after the row was added, so editing is still possible and just the save is
    // refused. The row stays marked as modified, so the operator's work is not lost.
    server_info().service_running = 0;
    pane.Save();
    QCOMPARE(fakes_->prompts.informations, std::vector<QString>{message});
    QVERIFY(fakes_->requests.ids().empty());
    QVERIFY(pane.modified());
    QCOMPARE(store_text(), before);
    QCOMPARE(reread_store().get_int(std::string(prefix(kind)) + "count", -1), 1);
  }

  void a_list_that_did_not_reach_the_file_stays_unsaved() {
    // A store file that exists but cannot be read is never written over.
    QDir(tree_->path()).mkpath("dat/monitor.dat");
    make(domain_pane);
    add_one(domain_pane, "a.com");
    pane_->Save();
    QCOMPARE(fakes_->requests.ids(), Ids{5});
    // The request itself succeeds with 0, so the failure message and the enabled button can come
    // only from the store, whose path is now a directory.
    fakes_->requests.complete_all(0);
    QTRY_VERIFY(!fakes_->prompts.informations.empty());
    QCOMPARE(fakes_->prompts.informations.back(), QString("提示|保存配置失败，请检查QUMA服务器是否正常运行！"));
    QVERIFY(pane_->save_button()->isEnabled());
  }

  void leaving_unsaved_rows_asks_and_no_brings_the_stored_list_back_data() { both_data(); }
  void leaving_unsaved_rows_asks_and_no_brings_the_stored_list_back() {
    QFETCH(int, kind);
    InitDefaultSettings();
    CMainDlg::Core_Calls core;
    core.monitor_port = [] { return std::uint16_t(7352); };
    // The dialog is local, so it is gone before cleanup resets the bridge and the fakes. It has
    // panes of its own; pane_ stays empty here and add_one cannot be used.
    CMainDlg dialog(fakes_->services(), *bridge_, std::move(core));
    dialog.tabs()->setCurrentIndex(2);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    List_Pane_Base* pane = kind == domain_pane ? static_cast<List_Pane_Base*>(dialog.auth_domain_pane())
                                               : static_cast<List_Pane_Base*>(dialog.ip_filter_pane());
    dialog.setting_selector()->setCurrentRow(1 + kind);
    // Shown and focused: the input band has the focus.
    QTRY_VERIFY(QApplication::focusWidget() != nullptr && pane->isAncestorOf(QApplication::focusWidget()));
    if (kind == domain_pane) {
      dialog.auth_domain_pane()->domain_edit()->setText("x.com");
      dialog.auth_domain_pane()->OnAllow();
    } else {
      dialog.ip_filter_pane()->OnRefuse();
    }
    QCOMPARE(pane->list()->rowCount(), 2);

    fakes_->prompts.answer_yes = false;
    dialog.setting_selector()->setCurrentRow(0);
    QCOMPARE(fakes_->prompts.questions, std::vector<QString>{"提示|你已经修改了配置，需要保存配置吗？"});
    // Answering no does not reload at once: the two rows remain while the pane is hidden, and the
    // stored list with its single row returns when the pane is shown again.
    QCOMPARE(pane->list()->rowCount(), 2);
    dialog.setting_selector()->setCurrentRow(1 + kind);
    QTRY_COMPARE(pane->list()->rowCount(), 1);
    QVERIFY(!pane->save_button()->isEnabled());
    // Leaving without changes asks nothing.
    dialog.setting_selector()->setCurrentRow(0);
    QCOMPARE(fakes_->prompts.questions.size(), std::size_t(1));

    // Yes saves before the other pane is shown.
    dialog.setting_selector()->setCurrentRow(1 + kind);
    QTRY_VERIFY(pane->isVisible());
    add_one_through(dialog, kind);
    fakes_->prompts.answer_yes = true;
    dialog.setting_selector()->setCurrentRow(0);
    // One request in total, so the earlier no sent nothing. The stored count of 2 is the default
    // entry and the row just added.
    QCOMPARE(fakes_->requests.ids(), (Ids{kind == domain_pane ? 5u : 6u}));
    QCOMPARE(reread_store().get_int(std::string(prefix(kind)) + "count", -1), 2);
  }

 private:
  // Works on the dialog's own panes. It stands outside the slots section, so Qt Test does not run
  // it as a test.
  static void add_one_through(CMainDlg& dialog, int kind) {
    if (kind == domain_pane) {
      dialog.auth_domain_pane()->domain_edit()->setText("y.com");
      dialog.auth_domain_pane()->OnAllow();
    } else {
      dialog.ip_filter_pane()->OnAllow();
    }
  }
};

// The class is declared in a source file, so its moc output has to be included after it for the
// Q_OBJECT members to be defined.
KX_QT_TEST(List_Panes_Test)
#include "list_panes_test.moc"
