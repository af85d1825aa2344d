/*
 * Lets the user pick two dates, asks the database for the referral totals between them and shows
 * the result in a sortable table or writes it to a file. A query that succeeds stores its rows in
 * rows_ and draws the table from that map. The export reads rows_ as well, not the table, so
 * sorting by a header changes the screen but not the file.
 */
#include "lookout/ui/wnd_stat_refer.h"

#include "lookout/core/app_paths.h"
#include "lookout/ui/place_widget.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <ctime>
#include <fstream>

namespace {

// A cell that sorts as a number (row number, counts) or as case-sensitive text (domain).
class Stat_Item : public QTableWidgetItem {
 public:
  Stat_Item(const std::string& text, bool numeric) : QTableWidgetItem(QString::fromStdString(text)), numeric_(numeric) {
    setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  }
  bool operator<(const QTableWidgetItem& other) const override {
    // As text "10" would sort before "9"; as numbers 9 comes first. Text that is no number
    // converts to 0 and sorts with the zeros.
    if (numeric_) return text().toLongLong() < other.text().toLongLong();
    return text().compare(other.text(), Qt::CaseSensitive) < 0;
  }

 private:
  bool numeric_;
};

// The daily totals are named by local date, so yesterday is the local date a day ago.
QDate local_yesterday(std::int64_t now) {
  const std::time_t then = static_cast<std::time_t>(now - 86400);
  std::tm local{};
  localtime_r(&then, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 1 March 2024 arrives as 124, 2, 1.
  return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

QDateEdit* date_picker(QWidget* parent, const QDate& date) {
  auto* picker = new QDateEdit(date, parent);
  picker->setDisplayFormat("yyyy-MM-dd");
  picker->setCalendarPopup(true);
  return picker;
}

}  // namespace

CWndStatRefer::CWndStatRefer(Ui_Services services, QWidget* parent) : QWidget(parent), services_(services) {
  // Both pickers start on the same day, so a query without any change covers just yesterday.
  const QDate yesterday = local_yesterday(services_.clock.now());
  period_ = new QLabel("统计期间", this);
  from_ = date_picker(this, yesterday);
  dash_ = new QLabel("--", this);
  to_ = date_picker(this, yesterday);
  query_ = new QPushButton("查看数据", this);
  query_->setObjectName("10100");
  connect(query_, &QPushButton::clicked, this, &CWndStatRefer::OnStatReferQuery);
  export_ = new QPushButton("导出", this);
  export_->setObjectName("10101");
  connect(export_, &QPushButton::clicked, this, &CWndStatRefer::OnStatReferExport);

  list_ = new QTableWidget(0, 4, this);
  list_->setObjectName("10102");
  list_->setHorizontalHeaderLabels({"序号", "网站域名", "调用影片数", "播放总次数"});
  const int widths[4] = {80, 150, 100, 100};
  for (int i = 0; i < 4; ++i) list_->setColumnWidth(i, widths[i]);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setHighlightSections(false);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Filling with no rows sets the header mark and turns sorting on before the first query.
  fill({});
  setFocusProxy(from_);
}

void CWndStatRefer::fill(const std::map<std::string, RefTotalRow>& rows) {
  // With sorting on, setting a cell in the sorted column can move its row at once, and the cells
  // that follow, still addressed by `at`, would land in another row.
  list_->setSortingEnabled(false);
  // The header starts out marking column 0 as sorted; enabling sorting would then sort the rows
  // at once, and a click on a header keeps the marked order. Cleared, the first click sorts
  // ascending.
  list_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  list_->setRowCount(0);
  for (const auto& [number, row] : rows) {
    const int at = list_->rowCount();
    list_->insertRow(at);
    list_->setItem(at, 0, new Stat_Item(number, true));
    list_->setItem(at, 1, new Stat_Item(row.domain, false));
    list_->setItem(at, 2, new Stat_Item(row.movie_count, true));
    list_->setItem(at, 3, new Stat_Item(row.play_count, true));
  }
  list_->setSortingEnabled(true);
}

void CWndStatRefer::OnStatReferQuery() {
  KX_LOG_INFO(class_logger(), "OnStatReferQuery()--sortList.count=" << list_->rowCount());
  list_->setRowCount(0);
  // The pickers display dashes, but the query takes plain digits: 2024-03-05 is passed as
  // 20240305.
  const std::string from = from_->date().toString("yyyyMMdd").toStdString();
  const std::string to = to_->date().toString("yyyyMMdd").toStdString();
  KX_LOG_INFO(class_logger(), "date range is: " << from << "--" << to);
  std::map<std::string, RefTotalRow> rows;
  // The result goes into a local map first, so a call that fails partway cannot disturb rows_.
  if (queryDBStatRef(from, to, rows) != 0) return;
  rows_ = std::move(rows);
  fill(rows_);
}

void CWndStatRefer::OnStatReferExport() {
  KX_LOG_INFO(class_logger(), "OnStatReferExport--");
  const std::string& path = app_paths().statExportFile;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file.is_open()) {
    KX_LOG_ERROR(class_logger(), "open file failed : " << path);
    return;
  }
  file << "序号\t网站域名\t调用影片数\t播放总次数\r\n";
  // Rows leave in the map's key order, where "10" comes before "2". Before the first successful
  // query the file holds the heading line alone and is still opened.
  for (const auto& [number, row] : rows_) {
    file << number << '\t' << row.domain << '\t' << row.movie_count << '\t' << row.play_count << "\r\n";
  }
  // Closing flushes what is still buffered, so a full disk may show up only here; the stream is
  // therefore tested after the close.
  file.close();
  if (!file) {
    // A cut file would read as the whole list.
    KX_LOG_ERROR(class_logger(), "write file failed : " << path);
    return;
  }
  KX_LOG_DEBUG(class_logger(), "cmd=" << path);
  services_.opener.open_file(path);
}

void CWndStatRefer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The numbers are edges, not a position and a size: from_ spans 70 to 170 and dash_ begins at
  // 175. Only the list follows the window's size.
  place(period_, 5, 8, 65, 28);
  place(from_, 70, 5, 170, 25);
  place(dash_, 175, 8, 185, 28);
  place(to_, 190, 5, 290, 25);
  place(query_, 295, 5, 375, 25);
  place(export_, 380, 5, 460, 25);
  place(list_, -1, 33, width() + 1, height());
}
