/*
 * Shows the program title and one version line for each entry of a fixed table. The constructor
 * walks the table and asks version_line for each text, which reads the version from the program's
 * file in the given folder. The versions are read once, while the dialog is being built.
 */
#include "lookout/ui/dlg_about.h"

#include "lookout/core/console_utility.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cstdio>

namespace {

// format must hold exactly four %d, since version_line passes it to snprintf with four numbers and
// the compiler cannot check a format taken from a table.
struct Program_Line {
  const char* id;
  const char* file;
  const char* format;
};

// The programs' files have no ".exe" here; the lines keep their tab layout.
constexpr std::array<Program_Line, 4> k_programs{{
    {"1006", "lookout", "lookout: \t%d.%d.%d.%d"},
    {"1007", "tessera", "tessera:     \t%d.%d.%d.%d"},
    {"1008", "sentinel", "sentinel:     \t%d.%d.%d.%d"},
    {"1009", "conveyor", "conveyor:     \t\t%d.%d.%d.%d"},
}};

}  // namespace

QString CDlgAbout::version_line(const std::string& folder, int index) {
  // at() throws std::out_of_range for an index outside the table, a negative one included, as the
  // cast makes it huge.
  const Program_Line& program = k_programs.at(static_cast<std::size_t>(index));
  std::string path = folder;
  if (path.empty() || path.back() != '/') path.push_back('/');
  path += program.file;
  std::uint16_t v[4] = {0, 0, 0, 0};
  if (!get_file_version(path, v[0], v[1], v[2], v[3])) v[0] = v[1] = v[2] = v[3] = 0;
  char text[96];
  std::snprintf(text, sizeof text, program.format, v[0], v[1], v[2], v[3]);
  return QString::fromUtf8(text);
}

CDlgAbout::CDlgAbout(const std::string& bin_path, QWidget* parent) : QDialog(parent) {
  setWindowTitle("关于TovrinQUMA服务器");
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  head->addWidget(icon);
  auto* title = new QLabel(k_title, this);
  title->setObjectName("1005");
  head->addWidget(title, 1);
  layout->addLayout(head);

  auto* modules = new QGroupBox("模块信息:", this);
  auto* lines = new QVBoxLayout(modules);
  for (int i = 0; i < static_cast<int>(k_programs.size()); ++i) {
    auto* line = new QLabel(version_line(bin_path, i), modules);
    line->setObjectName(k_programs[static_cast<std::size_t>(i)].id);
    lines->addWidget(line);
  }
  layout->addWidget(modules);

  auto* ok = new QPushButton("确定", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
}
