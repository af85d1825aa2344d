/*
 * Connects the interface's abstract services to Qt, the desktop and the core. Most methods forward
 * a single call and turn its result into the plain types the dialogs use. Showing a file in its
 * folder has two stages: a D-Bus request first, then opening the folder if that gets no proper
 * reply.
 */
#include "lookout/ui/desktop_facades.h"

#include "lookout/core/request_cmd_list.h"
#include "lookout/core/service_control.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include <chrono>

void Qt_Ui_Prompts::information(QWidget* owner, const QString& title, const QString& text) {
  QMessageBox::information(owner, title, text);
}

bool Qt_Ui_Prompts::yes_no(QWidget* owner, const QString& title, const QString& text) {
  // Anything but Yes, including dismissing the box, counts as a refusal.
  return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::string Qt_Ui_Prompts::choose_folder(QWidget* owner) { return browse_for_folder(owner); }

int Exec_Modal_Runner::run(QDialog& dialog) { return dialog.exec(); }

bool Desktop_Opener::open_file(const std::string& path) {
  // fromLocalFile escapes characters such as '#' or '%' that would otherwise be parsed as URL
  // syntax. A true result means the request was handed to the desktop, not that the file was
  // displayed.
  bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
  if (!opened) KX_LOG_WARN(class_logger(), "cannot open " << path);
  return opened;
}

bool Desktop_Opener::select_in_folder(const std::string& path) { return open_folder_and_select(path); }

std::int64_t System_Clock::now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void Worker_Request_Sink::post(std::unique_ptr<Request> request) { worker_.push(std::move(request)); }

bool Core_Service_Control::query(const std::string& name, std::uint32_t& state) {
  svc::Service_Status status;
  // On failure state keeps the caller's value, so it may be read only after a true result.
  if (!query_service_status(name.c_str(), status, false)) return false;
  state = status.current_state;
  return true;
}

bool Core_Service_Control::start(const std::string& name) { return start_service(name.c_str(), false); }

bool Core_Service_Control::stop(const std::string& name) { return stop_service(name.c_str(), false); }

std::string browse_for_folder(QWidget* owner) {
  QString folder = QFileDialog::getExistingDirectory(owner, "Select a folder", QString(), QFileDialog::ShowDirsOnly);
  return folder.toStdString();
}

bool open_folder_and_select(const std::string& path) {
  const QString file = QString::fromStdString(path);
  if (file.isEmpty()) return false;
  // Made absolute here because the file manager is another process and would not resolve a
  // relative path against this program's working directory.
  const QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << QStringList{url.toString()} << QString();
    // Blocks the calling thread for up to 5000 ms. An error reply, such as no file manager owning
    // the name, or a timeout falls through to opening the folder.
    QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
  }
  // The fallback cannot select the file: for "/data/a.mkv" it opens "/data".
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
}
