// The movie explorer over a fixture folder: which files are listed and how they sort, going up
// and down, the row menu's items and commands, the advert objects of a selection, and keeping
// the all-files snapshot in step without refreshing in circles.
#include "movie_fixture.h"
#include "test_main.h"

#include "lookout/sqlite/quma_sql.h"
#include "lookout/ui/wnd_movie_adv.h"
#include "lookout/ui/wnd_movie_explorer.h"
#include "lookout/ui/wnd_movie_tree.h"
#include "tests/lookout/support/snapshot_rows.h"
#include "tests/support/captured_log.h"

#include <QAction>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolBar>

#include <algorithm>

using namespace movietest;

namespace {

QStringList names(const CWndMovieExplorer& explorer) {
  QStringList out;
  for (int row = 0; row < explorer.list()->rowCount(); ++row) out << explorer.list()->item(row, 0)->text();
  return out;
}

int row_of(const CWndMovieExplorer& explorer, const QString& name) {
  for (int row = 0; row < explorer.list()->rowCount(); ++row) {
    if (explorer.list()->item(row, 0)->text().startsWith(name)) return row;
  }
  return -1;
}

// Selects exactly the rows whose names are given; the last one gets the focus.
void select(CWndMovieExplorer& explorer, const QStringList& rows) {
  QTableWidget& list = *explorer.list();
  list.clearSelection();
  for (const QString& name : rows) {
    const int row = row_of(explorer, name);
    QVERIFY2(row >= 0, qPrintable(name));
    list.setCurrentCell(row, 0, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// A published seed record beside the tree's other records.
void publish(const std::string& media, const std::string& url, const std::string& extra = {}) {
  std::ofstream(CSeedFileManager::idx_path(media)) << "# seed record\nmid=1\nquma_url=" << url << "\n" << extra;
}

int listings(const kxtest::Captured_Log& log) {
  const auto lines = log.lines();
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                         [](const auto& l) { return l.text.rfind("explorePath: ", 0) == 0; }));
}

}  // namespace

class Movie_Explorer_Test : public QObject {
  Q_OBJECT

 private slots:
  void lists_media_and_folders_and_sorts_folders_first_then_by_header() {
    Movie_Fixture f;
    for (const char* name : {"m/a.rm", "m/b.wmv", "m/c.txt", "m/rm", "m/sub/d.rm", "m/A.RM"}) f.file(name);
    // A link to a media file lists as the file; a linked folder is not entered.
    std::filesystem::create_symlink(f.path("m/a.rm"), f.path("m/link.rm"));
    std::filesystem::create_directory_symlink(f.path("m/sub"), f.path("m/linked"));
    f.start({f.path("m")});
    CWndMovieExplorer& explorer = *f.page->explorer();
    explorer.ExplorePathFromTree(f.path("m"));
    QCOMPARE(names(explorer), (QStringList{"sub (0/0)", "link.rm", "b.wmv", "a.rm", "A.RM"}));
    const ExplorerEntry* sub = explorer.entry(0);
    QVERIFY(sub != nullptr);
    QCOMPARE(sub->path, f.path("m/sub"));
    QCOMPARE(int(sub->is_dir), 1);

    // Clicked with the mouse as an operator clicks: Qt flips the header's indicator itself
    // before it reports the click. The first click sorts ascending (files first, then the
    // folder), each further click of the column reverses it.
    QVERIFY(f.show());
    QHeaderView* header = explorer.list()->horizontalHeader();
    auto click_header = [header](int section) {
      QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    const QStringList ascending{"a.rm", "A.RM", "b.wmv", "link.rm", "sub (0/0)"};
    const QStringList descending{"sub (0/0)", "link.rm", "b.wmv", "A.RM", "a.rm"};
    auto folded = [&] {
      QStringList shown = names(explorer);
      // "a.rm" and "A.RM" are one name to the locale's collation: their order is its own.
      for (QString& name : shown) name = name.toLower();
      return shown;
    };
    auto lower = [](QStringList list) {
      for (QString& name : list) name = name.toLower();
      return list;
    };
    click_header(0);
    QCOMPARE(folded(), lower(ascending));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    click_header(0);
    QCOMPARE(folded(), lower(descending));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    click_header(0);
    QCOMPARE(folded(), lower(ascending));

    // Another column starts ascending again, and a later listing keeps the last order.
    click_header(0);
    click_header(3);
    QCOMPARE(header->sortIndicatorSection(), 3);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    click_header(0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    explorer.Relist();
    QCOMPARE(folded(), lower(ascending));
  }

  void goes_down_into_folders_and_back_up_to_the_trees_folder_only() {
    Movie_Fixture f;
    f.file("m/sub/deep/x.rm");
    f.file("m/a.rm");
    f.start({f.path("m")});
    CWndMovieExplorer& explorer = *f.page->explorer();
    QAction* up = explorer.action(CWndMovieExplorer::k_up);
    explorer.ExplorePathFromTree(f.path("m"));
    QVERIFY(!up->isEnabled());

    explorer.OnDblClick(row_of(explorer, "a.rm"));  // a file: nothing
    QCOMPARE(explorer.current_directory(), f.path("m/"));
    explorer.OnDblClick(row_of(explorer, "sub"));
    QCOMPARE(explorer.current_directory(), f.path("m/sub/"));
    QVERIFY(up->isEnabled());
    explorer.OnDblClick(row_of(explorer, "deep"));
    QCOMPARE(explorer.current_directory(), f.path("m/sub/deep/"));

    QTest::keyClick(explorer.list(), Qt::Key_Backspace);
    QCOMPARE(explorer.current_directory(), f.path("m/sub/"));
    up->trigger();
    QCOMPARE(explorer.current_directory(), f.path("m/"));
    QVERIFY(!up->isEnabled());
    up->trigger();  // never above the tree's folder
    QCOMPARE(explorer.current_directory(), f.path("m/"));

    explorer.ClearView();
    QCOMPARE(explorer.list()->rowCount(), 0);
    QVERIFY(explorer.current_directory().empty());
  }

  void row_menu_enables_what_the_selection_allows() {
    Movie_Fixture f;
    const std::string a = f.file("m/a.rm"), b = f.file("m/b.rm"), p = f.file("m/sub/p.rm");
    publish(p, "quma://h:1/C/9/m/sub/p.rm");
    f.start({f.path("m")});
    kxtest::put_snapshot_rows({p});
    CWndMovieExplorer& explorer = *f.page->explorer();
    explorer.ExplorePathFromTree(f.path("m"));
    QVERIFY(f.show());
    QMenu* menu = explorer.row_menu();
    auto enabled = [&](int id) { return explorer.action(id)->isEnabled(); };
    const QPoint on_row = explorer.list()->visualItemRect(explorer.list()->item(0, 0)).center();

    select(explorer, {"a.rm"});
    QCOMPARE(explorer.OnRightClick(on_row), menu);
    QVERIFY(enabled(CWndMovieExplorer::k_force_publish));
    QVERIFY(enabled(CWndMovieExplorer::k_flash_publish));
    QVERIFY(!enabled(CWndMovieExplorer::k_cancel));

    select(explorer, {"a.rm", "b.rm"});
    explorer.OnRightClick(on_row);
    QVERIFY(!enabled(CWndMovieExplorer::k_force_publish));
    QVERIFY(enabled(CWndMovieExplorer::k_flash_publish));

    select(explorer, {"sub"});
    explorer.OnRightClick(on_row);
    QCOMPARE(explorer.right_click_files(), std::vector<std::string>{p});
    QVERIFY(enabled(CWndMovieExplorer::k_cancel));
    QVERIFY(!enabled(CWndMovieExplorer::k_flash_publish));

    // Nothing below the cursor: no menu.
    QVERIFY(explorer.OnRightClick(QPoint(5, explorer.list()->viewport()->height() - 2)) == nullptr);

    // Forced from the set of the right click, even when the selection changed since; a file
    // published meanwhile is not forced.
    select(explorer, {"a.rm"});
    explorer.OnRightClick(on_row);
    select(explorer, {"b.rm"});
    f.poller.starts = 0;
    explorer.action(CWndMovieExplorer::k_force_publish)->trigger();
    QCOMPARE(f.posted().back().bytes, (Bytes_Writer().u8(4).u32(1).u8(0).str(a).bytes));
    publish(a, "quma://h:1/C/9/m/a.rm");
    explorer.OnForcePublish();
    QCOMPARE(f.fakes.prompts.informations.back(), QString("提示|无未发布文件"));
    QCOMPARE(f.posted().size(), std::size_t(1));
  }

  void row_commands_post_copy_and_locate_the_selected_rows() {
    Movie_Fixture f;
    const std::string a = f.file("m/a.rm"), b = f.file("m/b.rm");
    f.file("m/sub/c.rm");
    publish(b, "quma://h:1/C/9/m/b.rm");
    f.start({f.path("m")});
    CWndMovieExplorer& explorer = *f.page->explorer();
    explorer.ExplorePathFromTree(f.path("m"));

    select(explorer, {"sub", "a.rm", "b.rm"});
    explorer.action(CWndMovieExplorer::k_flash_publish)->trigger();  // published b.rm stays out
    explorer.action(CWndMovieExplorer::k_cancel)->trigger();
    const auto posted = f.posted();
    QCOMPARE(posted.size(), std::size_t(2));
    QCOMPARE(posted[0].bytes, (Bytes_Writer().u8(0).u32(2).u8(1).str(f.path("m/sub")).u8(0).str(a).bytes));
    QCOMPARE(posted[1].bytes,
             (Bytes_Writer().u8(3).u32(3).u8(1).str(f.path("m/sub")).u8(0).str(b).u8(0).str(a).bytes));

    // Copy and locate take the focused row when it is selected.
    QApplication::clipboard()->setText("before");
    explorer.OnCopyUrlToClipboard();
    QCOMPARE(QApplication::clipboard()->text(), QString("quma://h:1/C/9/m/b.rm"));
    select(explorer, {"a.rm"});
    explorer.OnCopyUrlToClipboard();  // a file without a play URL: empty text
    QCOMPARE(QApplication::clipboard()->text(), QString());
    select(explorer, {"sub"});
    QApplication::clipboard()->setText("kept");
    explorer.OnCopyUrlToClipboard();  // a folder: nothing
    QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
    explorer.OnLocateFile();
    QCOMPARE(f.fakes.opener.selected, std::vector<std::string>{f.path("m/sub")});
    explorer.list()->clearSelection();
    explorer.OnLocateFile();
    QCOMPARE(f.fakes.opener.selected.size(), std::size_t(1));
  }

  void selection_tells_the_advert_pane_its_objects() {
    Movie_Fixture f;
    const std::string a = f.file("m/a.rm"), b = f.file("m/b.rm");
    f.file("m/sub/c.rm");
    publish(b, "quma://h:1/C/9/m/b.rm", "buf_adv=http://buf/b\n");
    f.start({f.path("m")});
    CWndMovieExplorer& explorer = *f.page->explorer();
    CWndMovieAdv& adv = *f.page->advert();
    explorer.ExplorePathFromTree(f.path("m"));

    select(explorer, {"b.rm", "a.rm"});
    QCOMPARE(adv.object_display()->text(), QString::fromStdString(b + ";" + a + ";"));
    QCOMPARE(adv.edit(1006)->text(), QString("http://buf/b"));  // the first selected file's, in list order
    QCOMPARE(adv.objects().size(), std::size_t(2));

    select(explorer, {"sub", "a.rm"});
    QCOMPARE(adv.object_display()->text(), QString::fromStdString(f.path("m/sub") + "/*;" + a + ";"));
    QCOMPARE(adv.edit(1006)->text(), QString());
    QCOMPARE(int(adv.objects()[0].is_dir), 1);

    explorer.list()->clearSelection();
    QCOMPARE(adv.object_display()->text(), QString::fromStdString(f.path("m/") + "*"));
    QCOMPARE(adv.objects()[0].path, f.path("m/"));
  }

  void snapshot_is_rewritten_only_when_it_differs_and_refreshes_once() {
    Movie_Fixture f;
    const std::string a = f.file("m/a.rm");
    f.start({f.path("m")});
    CWndMovieExplorer& explorer = *f.page->explorer();
    const std::string m = f.path("m/");
    replaceDBFilesIn(m, {a});

    {
      kxtest::Captured_Log log("WndMovieExplorer");
      explorer.ExplorePathFromTree(f.path("m"));
      QVERIFY(log.has(log4cplus::DEBUG_LOG_LEVEL, "No Need to change database"));
      QCOMPARE(listings(log), 1);
      QCOMPARE(f.refreshes, 0);
    }
    const std::string b = f.file("m/b.rm");
    {
      kxtest::Captured_Log log("WndMovieExplorer");
      explorer.Relist();
      QCOMPARE(queryDBFilesIn(m), (std::vector<std::string>{a, b}));
      QCOMPARE(f.refreshes, 1);
      QCOMPARE(listings(log), 2);  // the refresh lists once more and finds the rows in step
    }
    // A snapshot that refuses to change: one listing, no refresh, no recursion.
    sqlite3* db = nullptr;
    sqlite3_open(f.path("dat/allfiles_snapshot").c_str(), &db);
    sqlite3_exec(db,
                 "create trigger frozen_delete before delete on allfiles begin select raise(abort, 'frozen'); end;"
                 "create trigger frozen_insert before insert on allfiles begin select raise(abort, 'frozen'); end;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    f.file("m/c.rm");
    {
      kxtest::Captured_Log log("WndMovieExplorer");
      explorer.Relist();
      QCOMPARE(listings(log), 1);
      QCOMPARE(f.refreshes, 1);
      QCOMPARE(names(explorer).size(), 3);
    }
  }

  void tree_root_publishes_and_exports_every_folder() {
    Movie_Fixture f;
    f.file("m/a.rm");
    f.file("n/b.rm");
    f.start({f.path("m"), f.path("n")});
    f.page->tree()->SelectRoot();
    f.page->tree()->ShowItem(f.page->tree()->root_item());
    CWndMovieExplorer& explorer = *f.page->explorer();
    QVERIFY(explorer.current_directory().empty());
    explorer.action(CWndMovieExplorer::k_publish_all)->trigger();
    explorer.action(CWndMovieExplorer::k_export)->trigger();
    QCOMPARE(f.posted().back().bytes,
             (Bytes_Writer().u8(0).u32(2).u8(1).str(f.path("m")).u8(1).str(f.path("n")).bytes));
    QCOMPARE(f.exports.size(), std::size_t(1));
    QCOMPARE(f.exports[0].mode, 1);

    // In a folder: that folder alone, its snapshot files for the export.
    f.page->tree()->setCurrentItem(f.page->tree()->node(f.path("m")));
    explorer.action(CWndMovieExplorer::k_publish_all)->trigger();
    explorer.action(CWndMovieExplorer::k_export)->trigger();
    QCOMPARE(f.posted().back().bytes, (Bytes_Writer().u8(0).u32(1).u8(1).str(f.path("m/")).bytes));
    QCOMPARE(f.exports[1].mode, 2);
    QCOMPARE(f.exports[1].files, std::vector<std::string>{f.path("m/a.rm")});

    // Recount: off until the recount thread's refresh turns it on again.
    QAction* refresh = explorer.action(CWndMovieExplorer::k_refresh);
    refresh->trigger();
    QVERIFY(!refresh->isEnabled());
    f.page->RefreshViews();
    QVERIFY(refresh->isEnabled());
  }

  void listing_follows_record_changes_from_other_threads() {
    Movie_Fixture f;
    const std::string a = f.file("m/a.rm");
    f.start({f.path("m")});
    CWndMovieExplorer& explorer = *f.page->explorer();
    explorer.ExplorePathFromTree(f.path("m"));
    QCOMPARE(explorer.list()->item(0, 3)->text(), QString("未发布"));
    publish(a, "quma://h:1/C/9/m/a.rm");
    std::thread poller([&] { f.seeds.update_seed_file_info(a); });
    poller.join();
    QCOMPARE(explorer.list()->item(0, 3)->text(), QString("未发布"));
    QTRY_COMPARE(explorer.list()->item(0, 3)->text(), QString("已发布"));
  }
};

KX_QT_TEST(Movie_Explorer_Test)
#include "movie_explorer_test.moc"
