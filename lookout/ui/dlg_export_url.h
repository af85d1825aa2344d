// CDlgAdvanceExportUrl ("导出设置"): what the play-URL export takes: an optional time range
// (local date and time, 12 hours back by default), an optional keyword and the line format.
// "导出" ends the dialog with 1023 once the range is in order and a ticked keyword is not
// empty; "取消" ends it with 2.
#pragma once

#include "platform/logging/log.h"

#include <QDialog>

#include <cstdint>
#include <string>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Clock;
class UiPrompts;

class CDlgAdvanceExportUrl : public QDialog {
 public:
  KX_CLASS_LOGGER("xAdvanceExportUrl")

  static constexpr int k_export = 1023;
  static constexpr int k_cancel = 2;

  CDlgAdvanceExportUrl(const Clock& clock, UiPrompts& prompts, QWidget* parent = nullptr);

  bool use_time() const;
  // Seconds since 1970-01-01 UTC of the pickers' local times.
  std::uint64_t begin_time() const;
  std::uint64_t end_time() const;
  bool use_keyword() const;
  std::string keyword() const;
  int export_type() const;

  void OnExport();

  QCheckBox* time_check() const { return use_time_; }
  QCheckBox* keyword_check() const { return use_keyword_; }
  QDateTimeEdit* begin_edit() const { return begin_; }
  QDateTimeEdit* end_edit() const { return end_; }
  QLineEdit* keyword_edit() const { return keyword_; }
  QRadioButton* format_button(int type) const { return formats_[type]; }
  QPushButton* export_button() const { return export_; }

 private:
  UiPrompts& prompts_;
  QCheckBox* use_time_ = nullptr;
  QDateTimeEdit* begin_ = nullptr;
  QDateTimeEdit* end_ = nullptr;
  QCheckBox* use_keyword_ = nullptr;
  QLineEdit* keyword_ = nullptr;
  QRadioButton* formats_[3] = {};
  QPushButton* export_ = nullptr;
};
