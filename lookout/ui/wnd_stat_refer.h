// CWndStatRefer: the statistics tab's referral page: for a range of days, how many files each
// referring web site used and how often they were played, from the console's daily totals; the
// rows of the last successful query can be exported to stat_refer.csv in the installation
// folder (tab-separated, CR LF, UTF-8) and opened in the desktop's editor.
#pragma once

#include "lookout/sqlite/quma_sql.h"
#include "lookout/ui/facades.h"
#include "platform/logging/log.h"

#include <QWidget>

#include <map>
#include <string>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableWidget;

class CWndStatRefer : public QWidget {
 public:
  KX_CLASS_LOGGER("WndStatRefer")

  explicit CWndStatRefer(Ui_Services services, QWidget* parent = nullptr);

  // Command 10100: the rows of the chosen days, in row-number text order until a header is
  // clicked. A failed or empty query empties the list and keeps the rows the export writes.
  void OnStatReferQuery();
  // Command 10101: writes the current rows and opens the file.
  void OnStatReferExport();

  QDateEdit* from_date() const { return from_; }
  QDateEdit* to_date() const { return to_; }
  QTableWidget* list() const { return list_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Sorting off while the rows go in, and no column marked as sorted, so they keep their order.
  void fill(const std::map<std::string, RefTotalRow>& rows);

  Ui_Services services_;
  QLabel* period_ = nullptr;
  QDateEdit* from_ = nullptr;
  QLabel* dash_ = nullptr;
  QDateEdit* to_ = nullptr;
  QPushButton* query_ = nullptr;
  QPushButton* export_ = nullptr;
  QTableWidget* list_ = nullptr;
  std::map<std::string, RefTotalRow> rows_;
};
