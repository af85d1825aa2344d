/*
 * Loads a crash's settings and report text into a Crash_Info, then shows them in a dialog that can
 * start the program again. The dialog keeps its own copy of the data, because the restart happens
 * on a later click, when the caller's object may be gone. A failed restart leaves the window open;
 * a successful one closes it.
 */
#include "crashmail/viewer/crash_viewer.h"

#include "crashmail/ini/ini_file.h"
#include "crashmail/viewer/restart_command.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <fstream>

namespace crashmail {
namespace {

constexpr std::size_t k_max_detail = 4 << 20;

// Passing the length keeps text behind an embedded zero byte, which a conversion from a C string
// would drop.
QString text_of(const std::string& value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

}  // namespace

Crash_Info read_crash_info(const std::string& settings_path) {
  Crash_Info info;
  Ini_File ini;
  ini.load(settings_path);
  info.app_name = ini.get_string("info", "AppName", "");
  info.app_version = ini.get_string("info", "AppVersion", "");
  info.exception_code = ini.get_string("info", "ExceptionCode", "");
  info.exception_addr = ini.get_string("info", "ExceptionAddr", "");
  info.detail_path = ini.get_string("info", "DetailPath", "");
  info.restart_path = ini.get_string("info", "RestartPath", "");
  info.restart_param = ini.get_string("info", "RestartParam", "");
  if (!info.detail_path.empty()) {
    std::ifstream in(info.detail_path, std::ios::binary);
    // The buffer takes the full 4 MiB first and is then cut to the bytes really read. A file that
    // cannot be opened yields a count of 0, so the detail text ends up empty; a longer file loses
    // its tail.
    info.detail.resize(k_max_detail);
    in.read(info.detail.data(), static_cast<std::streamsize>(k_max_detail));
    info.detail.resize(static_cast<std::size_t>(in.gcount()));
  }
  return info;
}

Crash_Viewer::Crash_Viewer(const Crash_Info& info, QWidget* parent) : QDialog(parent), info_(info) {
  setWindowTitle(QStringLiteral("CrashMail"));
  // Given the dialog as parent, the layout makes it the owner of the widgets added, so none is
  // deleted by hand.
  auto* layout = new QVBoxLayout(this);
  const QString name = info.app_name.empty() ? QStringLiteral("The program") : text_of(info.app_name);
  auto* headline = new QLabel(QStringLiteral("%1 %2 has stopped after a crash. The report below was saved.")
                                  .arg(name, text_of(info.app_version)));
  headline->setWordWrap(true);
  layout->addWidget(headline);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Exception code:"), new QLabel(QStringLiteral("0x") + text_of(info.exception_code)));
  form->addRow(QStringLiteral("Address:"), new QLabel(QStringLiteral("0x") + text_of(info.exception_addr)));
  auto* path = new QLabel(text_of(info.detail_path));
  path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(QStringLiteral("Report file:"), path);
  layout->addLayout(form);

  detail_ = new QPlainTextEdit;
  detail_->setReadOnly(true);
  detail_->setLineWrapMode(QPlainTextEdit::NoWrap);
  detail_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  QString detail = text_of(info.detail);
  // Reports with CR LF line ends keep just the LF, which is enough for the text view to break
  // lines.
  detail.remove(QLatin1Char('\r'));
  detail_->setPlainText(detail);
  // Stretch 1 gives the report text the spare height when the window grows.
  layout->addWidget(detail_, 1);

  auto* buttons = new QDialogButtonBox;
  restart_ = buttons->addButton(QStringLiteral("Restart"), QDialogButtonBox::AcceptRole);
  restart_->setEnabled(!info.restart_path.empty());
  buttons->addButton(QDialogButtonBox::Close);
  // The button's own click is connected, not the box's accepted signal, so the dialog closes only
  // when restart() calls accept().
  connect(restart_, &QPushButton::clicked, this, [this] { restart(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(760, 560);
}

void Crash_Viewer::restart() {
  if (!start_restart(info_.restart_path, info_.restart_param)) {
    QMessageBox::warning(this, windowTitle(), QStringLiteral("%1 could not be started.").arg(text_of(info_.restart_path)));
    return;
  }
  accept();
}

}  // namespace crashmail
