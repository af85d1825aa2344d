#include "lookout/ui/single_instance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

Single_Instance::Single_Instance(std::string prefix) : prefix_(std::move(prefix)) {}

Single_Instance::~Single_Instance() {
  if (server_) server_->close();  // removes the socket file while the lock is still held
  server_.reset();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string Single_Instance::default_prefix() {
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/" + k_mutex_name;
  std::error_code ignored;
  std::string temp = std::filesystem::temp_directory_path(ignored).string();
  if (temp.empty()) temp = "/tmp";
  return temp + "/" + k_mutex_name + "-" + std::to_string(::getuid());
}

Single_Instance::Start Single_Instance::acquire() {
  // O_NOFOLLOW: in a shared temporary folder a planted link must not make us lock (or create)
  // another file.
  lock_fd_ = ::open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) {
    KX_LOG_WARN(class_logger(), "single-instance lock " << lock_path() << " cannot be opened, errno " << errno);
    return Start::first;
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(lock_fd_);
    lock_fd_ = -1;
    if (error == EWOULDBLOCK) return Start::second;
    KX_LOG_WARN(class_logger(), "single-instance lock " << lock_path() << " failed, errno " << error);
    return Start::first;
  }
  listen();
  return Start::first;
}

void Single_Instance::listen() {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Under the lock: whatever socket file is there belongs to a copy that is gone.
  QLocalServer::removeServer(QString::fromStdString(socket_path()));
  if (!server_->listen(QString::fromStdString(socket_path()))) {
    KX_LOG_WARN(class_logger(), "single-instance socket " << socket_path() << ": "
                                    << server_->errorString().toStdString());
    server_.reset();
    return;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      QObject::connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
        // The message is a handful of bytes; anything longer is not ours.
        QByteArray text = peer->readAll();
        if (!text.startsWith(k_activate)) return;
        KX_LOG_INFO(class_logger(), k_activate);
        if (on_activate_) on_activate_();
      });
    }
  });
}

bool Single_Instance::activate_running(int timeout_ms) {
  QDeadlineTimer deadline(timeout_ms);
  QLocalSocket socket;
  for (;;) {
    socket.connectToServer(QString::fromStdString(socket_path()));
    if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);  // the first copy holds the lock but does not listen yet
  }
  socket.write(k_activate);
  bool sent = socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 100)));
  socket.disconnectFromServer();
  return sent;
}
