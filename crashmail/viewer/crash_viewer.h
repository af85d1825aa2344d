// The viewer's window: which program crashed, how and when, its detail file, and buttons to
// restart the program and to close.
#pragma once

#include <QDialog>

#include <string>

class QPlainTextEdit;
class QPushButton;

namespace crashmail {

struct Crash_Info {
  std::string app_name, app_version, exception_code, exception_addr, detail_path, restart_path, restart_param;
  std::string detail;  // the detail file's text (at most 4 MiB of it)
};

// Reads the "info" section of the settings file and the detail file it names.
Crash_Info read_crash_info(const std::string& settings_path);

class Crash_Viewer : public QDialog {
 public:
  explicit Crash_Viewer(const Crash_Info& info, QWidget* parent = nullptr);

  QPushButton* restart_button() const { return restart_; }
  QPlainTextEdit* detail_view() const { return detail_; }

 private:
  void restart();

  Crash_Info info_;
  QPushButton* restart_;
  QPlainTextEdit* detail_;
};

}  // namespace crashmail
