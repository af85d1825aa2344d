// CDlgAbout: the program title and the versions of the system's four programs found in the
// program folder; a program that is missing (or carries no version) shows 0.0.0.0.
#pragma once

#include <QDialog>

#include <string>

class CDlgAbout : public QDialog {
 public:
  static constexpr const char* k_title = "TovrinQUMA服务器 0.87Beta";

  explicit CDlgAbout(const std::string& bin_path, QWidget* parent = nullptr);

  // The version line of one program file, as the dialog shows it ("tessera:     \t1.0.0.0").
  static QString version_line(const std::string& folder, int index);
};
