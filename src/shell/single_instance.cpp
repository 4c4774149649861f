#include "shell/single_instance.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

#include "base/utf8_path.h"

namespace velkor::shell {
namespace {

Q_LOGGING_CATEGORY(lcInstance, "velkor.instance", QtWarningMsg)

// How long a later start keeps trying while the first is still starting up
// or closing: it either answers or lets go of its lock in that time.
constexpr int kTryForMs = 10000;
constexpr int kRetryEveryMs = 200;
constexpr int kAnswerWithinMs = 2000;

QString name_for(const std::filesystem::path& data_dir) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(data_dir, ec);
  const std::string key = path_to_utf8(ec ? data_dir : canonical);
  const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256);
  return QStringLiteral("velkor-") + QString::fromLatin1(hash.toHex().left(32));
}

// The instance of this process, for a restart's hand-over.
SingleInstance* g_instance = nullptr;

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& data_dir)
    : server_name_(name_for(data_dir)),
      lock_(std::make_unique<QLockFile>(QString::fromStdString(path_to_utf8(data_dir / "velkor.lock")))) {
  // Only a lock whose process is gone counts as left over, however old.
  lock_->setStaleLockTime(0);
  g_instance = this;
}

SingleInstance::~SingleInstance() {
  if (g_instance == this) g_instance = nullptr;
  if (server_) server_->close();
}

void SingleInstance::hand_over() {
  if (!g_instance || !g_instance->server_) return;
  g_instance->server_.reset();
  g_instance->lock_->unlock();
}

void SingleInstance::take_back() {
  if (g_instance && !g_instance->server_) (void)g_instance->take_lock();
}

bool SingleInstance::take_lock() {
  if (!lock_->tryLock(0)) return false;
  QFile::setPermissions(lock_->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Holding the lock, whatever answers under this name is left over.
  QLocalServer::removeServer(server_name_);
  if (!server_->listen(server_name_)) {
    qCWarning(lcInstance) << "cannot listen for later starts:" << server_->errorString();
    return true;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      emit showRequested();
      socket->write("shown\n");
      socket->flush();
      socket->disconnectFromServer();
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  return true;
}

bool SingleInstance::ask_running_app() {
  QLocalSocket socket;
  socket.connectToServer(server_name_);
  if (!socket.waitForConnected(kAnswerWithinMs)) return false;
  socket.waitForReadyRead(kAnswerWithinMs);
  return true;
}

bool SingleInstance::claim() {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    if (take_lock()) return true;
    if (ask_running_app()) {
      qCInfo(lcInstance) << "the app already runs on this data directory: its window was brought to the front";
      return false;
    }
    if (timer.elapsed() > kTryForMs) {
      qCWarning(lcInstance) << "the app already runs on this data directory but does not answer";
      return false;
    }
    QThread::msleep(kRetryEveryMs);
  }
}

}  // namespace velkor::shell
