// The movie page: the guards of every file operation, adding and removing publish folders in
// the tree, the advert request and its boxes from the worker's thread, the advert pane, the
// tree's menus and its relabelling from other threads.
#include "movie_fixture.h"
#include "test_main.h"

#include "lookout/c2scomand/console_commands.h"
#include "lookout/ui/wnd_movie_adv.h"
#include "lookout/ui/wnd_movie_explorer.h"
#include "lookout/ui/wnd_movie_tree.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QTest>

#include <thread>

using namespace movietest;

namespace {

// Request 4 as the page writes it: op, count, then is_dir and path per item.
Bytes file_op(std::uint8_t op, const std::vector<PathItem>& items) {
  // Strings carry their length as a u32 in host order, so on a little-endian machine file_op(3,
  // {{1, "/m"}}) gives 03, 01 00 00 00, 01, 02 00 00 00, 2f 6d: 12 bytes. An empty list would
  // still write the op and a zero count.
  Bytes_Writer w;
  w.u8(op).u32(static_cast<std::uint32_t>(items.size()));
  for (const PathItem& item : items) w.u8(item.is_dir).str(item.path);
  return w.bytes;
}

// Takes the root's direct children in display order. The add item is one of them and comes last,
// so expected lists end with its label.
QStringList tree_labels(CWndMovieTree& tree) {
  QStringList out;
  for (int i = 0; i < tree.root_item()->childCount(); ++i) out << tree.root_item()->child(i)->text(0);
  return out;
}

// A failing QVERIFY returns from this helper only: the failure is recorded, but the calling test
// runs on with whatever was selected before.
void select_node(CWndMovieTree& tree, const std::string& path) {
  QTreeWidgetItem* node = tree.node(path);
  QVERIFY(node != nullptr);
  tree.setCurrentItem(node);
  QCOMPARE(tree.selected_item(), node);
}

}  // namespace

// Every test builds its own Movie_Fixture. The running flag in server_info() outlives a fixture,
// so the constructor sets it to 1 and the destructor back to 0; a test may stop the service
// without touching the next one. Slots ending in _data supply the rows for the slot of the same
// name.
class Movie_Page_Test : public QObject {
  Q_OBJECT

 private slots:
  void guards_refuse_every_operation_while_stopped_or_publishing_data() {
    QTest::addColumn<int>("running");
    QTest::addColumn<bool>("alive");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("op");  // the posted request 4's op; -1 nothing posted
    QTest::addColumn<int>("starts");
    // The op and starts columns hold what an operation does when nothing stops it. Adding and
    // publishing share op 0, removing and cancelling share op 3, forcing uses op 4. Removing is
    // the only one that leaves the poller alone.
    const struct {
      const char* name;
      const char* stopped;
      int op;
      int starts;
    } ops[] = {{"add", "必须启动服务，才能添加目录！", 0, 1},
               {"remove", "必须启动服务，才能移除目录！", 3, 0},
               {"publish", "必须启动服务，才能发布文件！", 0, 1},
               {"cancel", "必须启动服务，才能取消发布文件！", 3, 1},
               {"force", "必须启动服务，才能发布文件！", 4, 1}};
    // Five operations in three states make 15 rows. The two refusals are tested apart: the stopped
    // rows have no live poller and the publishing rows have a running service, so each box can
    // only come from its own guard.
    for (const auto& o : ops) {
      QTest::addRow("%s stopped", o.name) << 0 << false << o.name << QString("提示|") + o.stopped << -1 << 0;
      QTest::addRow("%s publishing", o.name) << 1 << true << o.name << "提示|当前正在发布影片，请稍候再试！" << -1 << 0;
      QTest::addRow("%s idle", o.name) << 1 << false << o.name << QString() << o.op << o.starts;
    }
  }
  void guards_refuse_every_operation_while_stopped_or_publishing() {
    QFETCH(int, running);
    QFETCH(bool, alive);
    QFETCH(QString, operation);
    QFETCH(QString, box);
    QFETCH(int, op);
    QFETCH(int, starts);
    Movie_Fixture f;
    const std::string listed = f.path("listed");
    const std::string added = f.path("added");
    std::filesystem::create_directories(listed);
    std::filesystem::create_directories(added);
    f.start({listed});
    // Removal takes no path argument and works on the selected folder, so the listed folder has to
    // be current before the operation runs.
    select_node(*f.page->tree(), listed);
    // Set only now because the fixture's constructor marks the service as running, and the page
    // has to start normally before the guarded state is put in place.
    server_info().service_running = static_cast<std::uint8_t>(running);
    f.poller.alive = alive;
    // Starting the page already starts the poller once; clearing the count leaves only the starts
    // made by the operation under test.
    f.poller.starts = 0;
    f.fakes.prompts.folder = added;

    // The file a.rm is never created on disk: these three operations are expected to post the
    // items they are given as they stand.
    const std::vector<PathItem> files{{0, f.path("listed/a.rm")}};
    std::vector<PathItem> expected_items = files;
    if (operation == "add") {
      f.page->tree()->AddDirectory();
      expected_items = {{1, added}};
    } else if (operation == "remove") {
      f.page->tree()->OnCommand(CWndMovieTree::k_remove_directory);
      expected_items = {{1, listed}};
    } else if (operation == "publish") {
      f.page->PublishFiles(files);
    } else if (operation == "cancel") {
      f.page->CancelPublish(files);
    } else {
      f.page->RepublishFiles(files);
    }

    // The whole list is compared, not just the last box, so a refusal that shows two boxes fails
    // as well, and so does a box on a successful run.
    const QStringList boxes(f.fakes.prompts.informations.begin(), f.fakes.prompts.informations.end());
    QCOMPARE(boxes, box.isEmpty() ? QStringList{} : QStringList{box});
    QCOMPARE(f.poller.starts, starts);
    const auto posted = f.posted();
    if (op < 0) {
      QVERIFY(posted.empty());
      // Nothing changed either: the folders are as they were.
      QCOMPARE(f.paths->get_path_infos().size(), std::size_t(1));
      QVERIFY(f.page->tree()->node(listed) != nullptr);
      return;
    }
    QCOMPARE(posted.size(), std::size_t(1));
    QCOMPARE(posted[0].id, 4u);
    QCOMPARE(posted[0].bytes, file_op(static_cast<std::uint8_t>(op), expected_items));
  }

  void adding_a_folder_lists_selects_and_publishes_it() {
    Movie_Fixture f;
    f.file("x/media/a.rm");
    f.file("x/media/b.txt");
    f.start();
    const std::string media = f.path("x/media");
    // The picker's answer ends in a slash, but the node, the stored list and the request are all
    // expected without it. Only the explorer's current directory keeps a closing slash.
    f.fakes.prompts.folder = media + "/";
    CWndMovieTree& tree = *f.page->tree();
    tree.AddDirectory();

    QTreeWidgetItem* node = tree.node(media);
    QVERIFY(node != nullptr);
    QCOMPARE(node->text(0), QString("media"));
    QCOMPARE(tree.currentItem(), node);
    QCOMPARE(tree.root_item()->indexOfChild(node), 0);  // above the add item
    QCOMPARE(f.page->explorer()->current_directory(), media + "/");
    QCOMPARE(f.paths->get_path_infos().size(), std::size_t(1));
    QCOMPARE(f.store->get_string("seedhost.seedfile.dir.list"), media);
    const auto posted = f.posted();
    QCOMPARE(posted.size(), std::size_t(1));
    QCOMPARE(posted[0].id, 4u);
    QCOMPARE(posted[0].bytes, file_op(0, {{1, media}}));
    QCOMPARE(f.poller.starts, 2);  // the page's start, then the publish
    QVERIFY(f.fakes.prompts.informations.empty());
  }

  // %1 stands for the folder already listed, which the test fills in because the temporary path is
  // known only at run time. A null box means that no box may appear.
  void a_folder_overlapping_a_listed_one_is_refused_naming_it_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("box");
    QTest::newRow("inside") << "m/sub" << "目录未添加\n原因：已添加的目录\"%1\"中包含本目录";
    QTest::newRow("contains") << "" << "目录未添加\n原因：目录中包含已添加的目录\"%1\"";
    QTest::newRow("again") << "m/" << "目录未添加\n原因：目录\"%1\"已添加";
    // The stored list separates its folders with a bar, so "a|b" would read back as two folders,
    // "a" and "b". This box names no listed folder, hence no %1.
    QTest::newRow("bar in name") << "a|b" << "目录未添加";
    QTest::newRow("cancelled") << QString() << QString();
  }
  void a_folder_overlapping_a_listed_one_is_refused_naming_it() {
    QFETCH(QString, chosen);
    QFETCH(QString, box);
    Movie_Fixture f;
    const std::string listed = f.path("m");
    std::filesystem::create_directories(listed + "/sub");
    f.start({listed});
    // An empty text chooses the tree's own top folder; a null one cancels the picker.
    f.fakes.prompts.folder = chosen.isNull() ? std::string() : f.path(chosen.toStdString());
    // f.path("") gives the root followed by a slash, and cutting it leaves the root itself. The
    // null test is needed because a null QString also counts as empty, and pop_back on the
    // cancelled row's empty string would be undefined.
    if (chosen.isEmpty() && !chosen.isNull()) f.fakes.prompts.folder.pop_back();
    f.page->tree()->AddDirectory();

    // arg() is called only when the text has a %1, since Qt warns about an argument without a
    // place marker. The title here differs from the one on the guards' boxes.
    const QStringList expected = box.isNull() ? QStringList{}
                                              : QStringList{"操作提示|" + (box.contains("%1") ? box.arg(QString::fromStdString(listed)) : box)};
    QCOMPARE(QStringList(f.fakes.prompts.informations.begin(), f.fakes.prompts.informations.end()), expected);
    QVERIFY(f.posted().empty());
    QCOMPARE(tree_labels(*f.page->tree()), (QStringList{"m", "添加新的影视目录"}));
  }

  void the_auto_publish_folder_is_never_removed_other_folders_are_data() {
    QTest::addColumn<QString>("pubdir");
    QTest::addColumn<bool>("stored");  // the operator listed it too
    QTest::addColumn<bool>("late");    // set in the publish service's settings after the console started
    QTest::newRow("as listed") << "media" << false << false;
    QTest::newRow("with a trailing slash") << "media/" << false << false;
    QTest::newRow("with two trailing slashes") << "media//" << false << false;
    QTest::newRow("listed by the operator too") << "media" << true << false;
    QTest::newRow("set after the console started") << "media/" << true << true;
  }
  void the_auto_publish_folder_is_never_removed_other_folders_are() {
    QFETCH(QString, pubdir);
    QFETCH(bool, stored);
    QFETCH(bool, late);
    Movie_Fixture f;
    const std::string media = f.path("x/media");
    // Differs from the other folder only in one capital letter, so the test needs a file system
    // that tells case apart; otherwise both names would be one directory.
    const std::string other = f.path("x/Media");
    f.file("x/media/a.rm");
    f.file("x/Media/b.rm");
    const std::string setting = "seedhost.scan.pubdir=" + f.path("x/" + pubdir.toStdString()) + "\n";
    // In the late row the setting is written after start(), so the refusal below can only pass if
    // the removal takes account of a setting that was absent when the page was built.
    if (!late) f.write_seedhost(setting);
    f.start(stored ? std::vector<std::string>{other, media} : std::vector<std::string>{other});
    if (late) f.write_seedhost(setting);
    CWndMovieTree& tree = *f.page->tree();
    // All rows give the same labels: the automatic folder appears once, whether it comes from the
    // setting, from the stored list or from both, and however many slashes end it.
    QCOMPARE(tree_labels(tree), (QStringList{"Media", "media", "添加新的影视目录"}));

    select_node(tree, media);
    tree.RemoveDirectory();
    QCOMPARE(QStringList(f.fakes.prompts.informations.begin(), f.fakes.prompts.informations.end()),
             QStringList{"提示|不能删除自动发行目录！"});
    QVERIFY(f.posted().empty());
    QVERIFY(tree.node(media) != nullptr);

    // The name differs only in its letters' case: another folder, removed.
    f.poller.starts = 0;
    select_node(tree, other);
    tree.RemoveDirectory();
    const auto posted = f.posted();
    QCOMPARE(posted.size(), std::size_t(1));
    QCOMPARE(posted[0].bytes, file_op(3, {{1, other}}));
    // Removing posts its request without starting the poller, as in the "remove idle" row of the
    // guards test.
    QCOMPARE(f.poller.starts, 0);
    QVERIFY(tree.node(other) == nullptr);
    QCOMPARE(tree.root_item()->childCount(), 2);
    std::vector<std::string> listed;
    f.paths->get_publish_paths(listed);
    QCOMPARE(listed, std::vector<std::string>{media});
    // The automatic folder stays in the publish paths either way, but it is in the stored list
    // only if the operator had put it there; otherwise that list is now empty.
    QCOMPARE(f.store->get_string("seedhost.seedfile.dir.list"), stored ? media : std::string());
    // The remaining folder is now chosen and listed, which put its file into the snapshot.
    QTRY_COMPARE(tree_labels(tree), (QStringList{"media (0/1)", "添加新的影视目录"}));
  }

  void advert_request_carries_the_text_the_objects_and_three_empty_adverts() {
    Movie_Fixture f;
    f.start();
    const std::string text = "http://a/";  // 9 bytes, then one more
    QVERIFY(f.page->SendAdvConfigToAgent(text + "x", {{1, "/m/"}}));
    const auto posted = f.posted();
    QCOMPARE(posted.size(), std::size_t(1));
    QCOMPARE(posted[0].id, 3u);
    // The three closing zeros are the lengths of three empty strings. In full: 1 byte, a count of
    // 4, a folder flag of 1, 4 + 3 for the path, 4 + 10 for the text and 12 for the empty adverts,
    // 39 bytes in all.
    Bytes_Writer expected;
    expected.u8(0).u32(1).u8(1).str("/m/").str("http://a/x").u32(0).u32(0).u32(0);
    QCOMPARE(posted[0].bytes, expected.bytes);
  }

  void advert_completion_boxes_come_from_the_worker_thread_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("box");
    QTest::newRow("success") << 0 << "提示|配置广告成功！";
    QTest::newRow("failure") << 1 << "提示|保存配置失败，请检查QUMA服务器是否正常运行！";
  }
  void advert_completion_boxes_come_from_the_worker_thread() {
    QFETCH(int, result);
    QFETCH(QString, box);
    Movie_Fixture f;
    f.start();
    QVERIFY(f.page->SendAdvConfigToAgent("", {{0, "/m/a.rm"}}));
    const std::thread::id gui = std::this_thread::get_id();
    f.fakes.requests.complete_all(result);  // fires on a thread of its own
    // The test has processed no events since the completion, so a box found here would have been
    // shown straight from the other thread. QTRY_COMPARE then runs the event loop, which lets the
    // box through on the GUI thread.
    QVERIFY(f.fakes.prompts.informations.empty());  // nothing shown on that thread
    QTRY_COMPARE(f.fakes.prompts.informations.size(), std::size_t(1));
    QCOMPARE(f.fakes.prompts.informations[0], box);
    QCOMPARE(std::this_thread::get_id(), gui);
  }

  void advert_pane_follows_the_explorer_and_sends_what_it_shows() {
    Movie_Fixture f;
    std::filesystem::create_directories(f.path("m"));
    f.start();
    CWndMovieAdv& adv = *f.page->advert();
    QLineEdit* buffer = adv.edit(1006);
    QPushButton* save = adv.save_button();
    for (int id : {1007, 1008, 1009}) QVERIFY(!adv.edit(id)->isEnabled());

    const std::string m = f.path("m");
    f.page->explorer()->ExplorePathFromTree(m);
    QCOMPARE(adv.object_display()->text(), QString::fromStdString(m + "/*"));
    QVERIFY(!save->isEnabled());
    QTest::keyClicks(buffer, "http://ad/");
    QVERIFY(save->isEnabled());
    save->click();
    auto posted = f.posted();
    QCOMPARE(posted.size(), std::size_t(1));
    Bytes_Writer sent;
    sent.u8(0).u32(1).u8(1).str(m + "/").str("http://ad/").u32(0).u32(0).u32(0);
    QCOMPARE(posted[0].bytes, sent.bytes);
    QVERIFY(save->isEnabled());  // not disabled by saving

    // New objects replace the old ones, show their buffering advert and disable saving.
    adv.SetConfigObjects({{0, "/m/a.rm"}, {0, "/m/b.rm"}}, "/m/a.rm;/m/b.rm;", "http://buf/");
    QCOMPARE(adv.object_display()->text(), QString("/m/a.rm;/m/b.rm;"));
    QCOMPARE(buffer->text(), QString("http://buf/"));
    // Text put into the field by the program must leave saving disabled; only typing, as above,
    // enables it.
    QVERIFY(!save->isEnabled());
    QCOMPARE(adv.objects().size(), std::size_t(2));

    server_info().service_running = 0;
    // The keystroke is what enables the button again. Without it the click would land on a
    // disabled button and the guard would never be reached.
    QTest::keyClick(buffer, Qt::Key_A);
    save->click();
    QCOMPARE(QStringList(f.fakes.prompts.informations.begin(), f.fakes.prompts.informations.end()),
             QStringList{"提示|必须启动服务，才能配置广告！"});
    QCOMPARE(f.posted().size(), std::size_t(1));
  }

  void advert_pane_places_its_controls_by_the_panes_width() {
    Movie_Fixture f;
    f.start();
    CWndMovieAdv& adv = *f.page->advert();
    adv.resize(500, 200);
    QResizeEvent resized(adv.size(), QSize());  // a hidden pane hears of its size only when shown
    QApplication::sendEvent(&adv, &resized);
    // At a width of 500 the fields and the button end 20 short of the right edge: 90 + 390 = 480
    // and 420 + 60 = 480. The object display ends at 90 + 325 = 415, five before the button.
    QCOMPARE(adv.edit(1006)->geometry(), QRect(90, 10, 390, 20));
    QCOMPARE(adv.edit(1009)->geometry(), QRect(90, 85, 390, 20));
    QCOMPARE(adv.save_button()->geometry(), QRect(420, 115, 60, 20));
    QCOMPARE(adv.object_display()->geometry(), QRect(90, 120, 325, 59));
  }

  void right_click_shows_the_node_menu_only_on_a_node() {
    Movie_Fixture f;
    const std::string m = f.start_listing("m");
    CWndMovieTree& tree = *f.page->tree();
    // start_listing() drops the result of show(), so visibility is checked here; the item
    // rectangles below rely on a page that is laid out.
    QVERIFY(f.host->isVisible());
    // The offset moves from the corner of the item's rectangle onto its label.
    auto at = [&](QTreeWidgetItem* item) { return tree.visualItemRect(item).topLeft() + QPoint(30, 4); };
    const QPoint below = tree.visualItemRect(tree.add_item()).bottomLeft() + QPoint(30, 40);

    QCOMPARE(tree.context_menu_at(below), tree.root_menu());
    QCOMPARE(tree.context_menu_at(at(tree.root_item())), tree.root_menu());
    QCOMPARE(tree.context_menu_at(at(tree.add_item())), tree.root_menu());
    // Moves the selection away from the folder first, so that the currentItem check shows that the
    // right click itself selects the node.
    tree.SelectRoot();
    QCOMPARE(tree.context_menu_at(at(tree.node(m))), tree.node_menu());
    QCOMPARE(tree.currentItem(), tree.node(m));

    // The event itself pops the menu up.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at(tree.node(m)), tree.viewport()->mapToGlobal(at(tree.node(m))));
    // Sent to the viewport because a scroll area receives its mouse and context menu events there,
    // and the position is in viewport coordinates.
    QApplication::sendEvent(tree.viewport(), &event);
    QTRY_VERIFY(tree.node_menu()->isVisible());
    tree.node_menu()->hide();
    // Actions are recognised by object name, which holds the command number as text; the middle
    // entry has no name.
    const QStringList items{"32800", "", "32802"};
    QStringList names;
    for (QAction* a : tree.node_menu()->actions()) names << a->objectName();
    QCOMPARE(names, items);
  }

  void menu_commands_export_by_mode_and_clicking_the_add_item_adds() {
    Movie_Fixture f;
    const std::string m = f.start_listing("m");
    CWndMovieTree& tree = *f.page->tree();
    QVERIFY(f.host->isVisible());
    // The lookup by name returns null if the menu has no such child action, so renaming a command
    // breaks this line with a crash and not a failed comparison.
    tree.node_menu()->findChild<QAction*>("32800")->trigger();
    tree.root_menu()->findChild<QAction*>("32805")->trigger();
    QCOMPARE(f.exports.size(), std::size_t(2));
    QCOMPARE(f.exports[0].mode, 0);
    QCOMPARE(f.exports[1].mode, 1);

    // A click on the add item's label opens the picker; a click beside it does not.
    const std::string n = f.path("n");
    std::filesystem::create_directories(n);
    f.fakes.prompts.folder = n;
    const QRect add = tree.visualItemRect(tree.add_item());
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(add.right() - 2, add.center().y()));
    // The picker's answer was set before this click, so a picker opened by mistake would have
    // added the folder and made its node appear.
    QVERIFY(tree.node(n) == nullptr);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, add.topLeft() + QPoint(30, 4));
    QVERIFY(tree.node(n) != nullptr);
    QCOMPARE(f.posted().back().bytes, file_op(0, {{1, n}}));

    // While a publish runs the menu's add command refuses at once.
    f.poller.alive = true;
    tree.root_menu()->findChild<QAction*>("32777")->trigger();
    QCOMPARE(f.fakes.prompts.informations.back(), QString("提示|当前正在发布影片，请稍候再试！"));
  }

  void nodes_are_relabelled_on_the_gui_thread_when_records_change_elsewhere() {
    Movie_Fixture f;
    const std::string m = f.path("movies");
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i) files.push_back(f.file("movies/f" + std::to_string(i) + ".rm"));
    f.start({m});
    // These two calls bring the total to ten. The label was made in start() and is expected to
    // stay without a count until the records change.
    f.paths->get_path_file_count(m, true);  // the snapshot rows of the ten files
    f.paths->recount_totals();
    CWndMovieTree& tree = *f.page->tree();
    CmdGetSeedResp list;
    // Three of the ten files get a record with status 1, which gives the 3 in the expected "movies
    // (3/10)".
    for (int i = 0; i < 3; ++i) {
      SeedInfoItem item;
      item.filepath = files[static_cast<std::size_t>(i)];
      item.status = 1;
      list.m_seeds.push_back(item);
    }
    std::thread worker([&] { f.seeds.update_seed_file_info(list); });
    // After the join the update is complete, so the old label in the next check shows that
    // relabelling waits for the GUI thread's event loop and not for the worker.
    worker.join();
    QCOMPARE(tree.node(m)->text(0), QString("movies"));  // nothing touched off the GUI thread
    QTRY_COMPARE(tree.node(m)->text(0), QString("movies (3/10)"));
  }

  void focus_in_lists_the_selected_folder_again() {
    Movie_Fixture f;
    const std::string m = f.path("m");
    std::filesystem::create_directories(m + "/sub");
    f.start({m});
    CWndMovieTree& tree = *f.page->tree();
    select_node(tree, m);
    // Moves the explorer alone; the tree still has the parent folder selected, and it is this
    // mismatch that the focus event has to undo.
    f.page->explorer()->ExplorePath(m + "/sub/");
    QFocusEvent in(QEvent::FocusIn);
    // sendEvent delivers the event before it returns, so the result can be compared at once
    // without waiting.
    QApplication::sendEvent(&tree, &in);
    QCOMPARE(f.page->explorer()->current_directory(), m + "/");
  }
};

KX_QT_TEST(Movie_Page_Test)
#include "movie_page_test.moc"
