// The referral statistics page over a temporary stat_ref file: the days the pickers start on,
// the order of the rows and their sorting, and the export of the last successful query.
#include "fake_services.h"
#include "test_main.h"

#include "lookout/core/app_paths.h"
#include "lookout/ui/wnd_stat_refer.h"
#include "tests/support/captured_log.h"
#include "tests/support/sqlite_file.h"
#include "tests/support/time_zone.h"

#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <fstream>
#include <sstream>

namespace {

// Turns a wall-clock time into seconds in the zone in force at the call, so a test must pin its
// zone first. tm counts years from 1900 and months from 0: December 2026 becomes 126 and 11. The
// -1 lets the library work out daylight saving.
std::int64_t local_time(int year, int month, int day, int hour, int minute) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// Reads a column from top to bottom as the table now shows it, so the result reflects the current
// sorting. Each cell must have an item.
QStringList column(const QTableWidget& list, int c) {
  QStringList out;
  for (int row = 0; row < list.rowCount(); ++row) out << list.item(row, c)->text();
  return out;
}

const char* const k_header = "序号\t网站域名\t调用影片数\t播放总次数\r\n";

}  // namespace

// init runs before each test and cleanup after it, so every test starts with an empty folder tree
// and new fakes.
class Stat_Refer_Test : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> tree_;
  std::unique_ptr<Fake_Services> fakes_;

  std::string base() const { return app_paths().basePath; }
  // ref_total rows: day, domain, files, plays.
  void totals(const std::string& values) {
    // The columns have no types, so SQLite keeps the day as text and the counts as integers. A
    // failed QVERIFY leaves just this helper; the calling test is marked as failed but goes on.
    QVERIFY(kxtest::sqlite_exec(base() + "stat/stat_ref",
                                "create table if not exists ref_total ( date, domain, cid_count, play_count );"
                                "insert into ref_total values " + values + ";"));
  }
  // Opened in binary so that the \r\n line ends are compared exactly.
  std::string exported() const {
    std::ifstream in(app_paths().statExportFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void set_range(CWndStatRefer& page, QDate from, QDate to) {
    page.from_date()->setDate(from);
    page.to_date()->setDate(to);
  }

 private slots:
  void init() {
    tree_ = std::make_unique<QTemporaryDir>();
    // The stat folder must exist before totals() runs, because SQLite creates a missing database
    // file but not a missing folder.
    for (const char* sub : {"bin", "stat"}) QDir(tree_->path()).mkdir(sub);
    init_app_paths(tree_->filePath("bin").toStdString());
    fakes_ = std::make_unique<Fake_Services>();
  }
  void cleanup() {
    fakes_.reset();
    tree_.reset();
  }

  void the_pickers_start_on_the_local_day_before_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<QDate>("yesterday");
    // POSIX zone strings count hours west of UTC, so CST-8 is UTC+8 and EST5 is UTC-5. For CST-8,
    // 00:30 on 1 March is 16:30 UTC on 28 February, and a day earlier in UTC is the 27th. For
    // EST5, 20:30 on the 2nd is already the 3rd in UTC.
    QTest::newRow("UTC, the 1st") << "UTC0" << 12 << 1 << 0 << QDate(2026, 11, 30);
    // East of UTC the UTC date a day ago would be two local days back.
    QTest::newRow("UTC+8, the 1st at 00:30") << "CST-8" << 3 << 1 << 0 << QDate(2026, 2, 28);
    // West of UTC late in the day it would be today, whose totals are not made yet.
    QTest::newRow("UTC-5, the 2nd at 20:30") << "EST5" << 3 << 2 << 20 << QDate(2026, 3, 1);
  }
  void the_pickers_start_on_the_local_day_before() {
    QFETCH(QString, zone);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(QDate, yesterday);
    kxtest::Time_Zone pinned(zone.toLatin1().constData());
    // The zone is pinned first because local_time depends on it, and the clock is set before the
    // page is built because the pickers get their dates in its constructor.
    fakes_->clock.seconds = local_time(2026, month, day, hour, 30);
    CWndStatRefer page(fakes_->services());
    QCOMPARE(page.from_date()->date(), yesterday);
    QCOMPARE(page.to_date()->date(), yesterday);
    QCOMPARE(page.from_date()->displayFormat(), QString("yyyy-MM-dd"));
  }

  void rows_come_in_row_number_text_order_until_a_header_is_clicked() {
    std::string values;
    // Eleven rows are the fewest that put both 10 and 11 between 1 and 2 in text order.
    for (int i = 1; i <= 11; ++i) {
      // Domains in the order of their numbers; plays whose text order is not their order.
      char domain[16];
      std::snprintf(domain, sizeof domain, "d%02d.com", i);
      if (!values.empty()) values += ",";
      // Since 7 and 12 share no factor, the plays are eleven different values from 15 to 115: i =
      // 1 gives 75, i = 2 gives 25, i = 7 gives 15. As text, 105 would come before 15.
      values += "('20261215', '" + std::string(domain) + "', " + std::to_string(i) + ", " + std::to_string(i * 7 % 12 * 10 + 5) + ")";
    }
    totals(values);
    CWndStatRefer page(fakes_->services());
    page.resize(600, 400);
    // The page is shown at a fixed size so that the header has real section positions for the
    // clicks below.
    page.show();
    set_range(page, QDate(2026, 12, 15), QDate(2026, 12, 15));
    QTest::mouseClick(page.findChild<QWidget*>("10100"), Qt::LeftButton);
    QTableWidget& list = *page.list();
    QCOMPARE(column(list, 0), (QStringList{"1", "10", "11", "2", "3", "4", "5", "6", "7", "8", "9"}));
    // Rows move as a whole: number 10 keeps the tenth domain after the text sort has put it
    // second.
    QCOMPARE(list.item(1, 1)->text(), QString("d10.com"));

    QHeaderView& header = *list.horizontalHeader();
    auto click_header = [&header](int section) {
      // A header takes its mouse events on its viewport, so the point is given in viewport
      // coordinates, just inside the section's left edge.
      QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                        QPoint(header.sectionViewportPosition(section) + 5, header.height() / 2));
    };
    click_header(0);
    // The same column that came in text order now sorts by value, so 10 and 11 go to the end.
    QCOMPARE(column(list, 0), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
    click_header(3);
    QStringList plays = column(list, 3);
    for (int i = 1; i < plays.size(); ++i) QVERIFY2(plays[i - 1].toInt() <= plays[i].toInt(), qPrintable(plays.join(',')));

    // A new query comes in row-number text order again.
    QTest::mouseClick(page.findChild<QWidget*>("10100"), Qt::LeftButton);
    QCOMPARE(column(list, 0)[1], QString("10"));
  }

  void the_domain_sorts_case_sensitively() {
    totals("('20261215', 'b.com', 1, 1), ('20261215', 'B.com', 1, 1), ('20261215', 'a.com', 1, 1)");
    CWndStatRefer page(fakes_->services());
    set_range(page, QDate(2026, 12, 15), QDate(2026, 12, 15));
    page.OnStatReferQuery();
    page.list()->sortItems(1, Qt::AscendingOrder);
    // Capital B has a lower code than small a, so it comes first; a sort that ignored case would
    // start with a.com.
    QCOMPARE(column(*page.list(), 1), (QStringList{"B.com", "a.com", "b.com"}));
  }

  void the_export_writes_the_rows_of_the_last_successful_query() {
    totals("('20261214', 'a.com', 2, 3), ('20261215', 'a.com', 5, 1), ('20261215', 'b.com', 1, 1)");
    CWndStatRefer page(fakes_->services());

    // Nothing asked yet: the header only.
    page.OnStatReferExport();
    QCOMPARE(exported(), std::string(k_header));
    QCOMPARE(fakes_->opener.opened, std::vector<std::string>{app_paths().statExportFile});

    set_range(page, QDate(2026, 12, 14), QDate(2026, 12, 15));
    page.OnStatReferQuery();
    QCOMPARE(page.list()->rowCount(), 2);
    page.OnStatReferExport();
    // Plays are added over the days, 3 + 1 = 4, but the films are not: a.com shows 5 and not 2 + 5
    // = 7.
    const std::string two_rows = std::string(k_header) + "1\ta.com\t5\t4\r\n2\tb.com\t1\t1\r\n";
    QCOMPARE(exported(), two_rows);

    // Before the oldest day: an empty list, and the export keeps the rows it had.
    set_range(page, QDate(2026, 1, 1), QDate(2026, 1, 31));
    page.OnStatReferQuery();
    QCOMPARE(page.list()->rowCount(), 0);
    page.OnStatReferExport();
    QCOMPARE(exported(), two_rows);
    // Each of the three exports opened the file, including the one with just a header and the one
    // after the empty query.
    QCOMPARE(fakes_->opener.opened.size(), std::size_t(3));
  }

  void an_export_that_cannot_be_written_opens_nothing() {
    // A folder now stands where the file should go, so opening it for writing fails whatever
    // rights the test runs with.
    QDir().mkpath(QString::fromStdString(app_paths().statExportFile));
    CWndStatRefer page(fakes_->services());
    kxtest::Captured_Log log("WndStatRefer");
    page.OnStatReferExport();
    QVERIFY(log.has(log4cplus::ERROR_LOG_LEVEL, "open file failed : " + app_paths().statExportFile));
    QVERIFY(fakes_->opener.opened.empty());
  }
};

KX_QT_TEST(Stat_Refer_Test)
#include "stat_refer_test.moc"
