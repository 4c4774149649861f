/*
 * Keeps grants as a JSON object in which each origin key holds an array of device names. Nothing
 * is cached: granted() and grant() read the file on each call, so a removed file takes effect at
 * once. grant() adds one device to the whole object and writes it all back, which preserves the
 * other origins.
 */
#include "shell/media_permission_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcMediaStore, "velkor.media", QtWarningMsg)

namespace velkor::shell {

namespace {

// File layout: {"granted": {"velkor://app": ["camera", "microphone"]}}.
const QString kGranted = QStringLiteral("granted");

// port() is -1 when the URL names none, and the key then ends at the host. The path plays no part.
QString origin_key(const QUrl& origin) {
  QString key = origin.scheme() + QStringLiteral("://") + origin.host();
  if (origin.port() != -1) key += QLatin1Char(':') + QString::number(origin.port());
  return key;
}

QString device_key(MediaDevice device) {
  return device == MediaDevice::Camera ? QStringLiteral("camera") : QStringLiteral("microphone");
}

// A missing file holds nothing; an unreadable or malformed one is logged
// and read as holding nothing (the packer is simply asked again).
QJsonObject read_grants(const QString& path) {
  QFile file(path);
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(lcMediaStore) << "cannot read" << path << file.errorString();
    return {};
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    qCWarning(lcMediaStore) << "ignoring malformed" << path << error.errorString();
    return {};
  }
  // A missing or non-object "granted" value becomes an empty object, so lookups simply find
  // nothing.
  return doc.object().value(kGranted).toObject();
}

QString write_grants(const QString& path, const QJsonObject& grants) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QSaveFile replaces the old file only in commit(), which also reports earlier write errors; a
  // failed write leaves the previous grants in place.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  file.write(QJsonDocument(QJsonObject{{kGranted, grants}}).toJson());
  // Like every file in the data directory: the station's user's alone.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (!file.commit()) return file.errorString();
  return {};
}

}  // namespace

MediaPermissionStore::MediaPermissionStore(const std::filesystem::path& file, QObject* parent)
    : QObject(parent), path_(QString::fromStdU16String(file.u16string())) {}

bool MediaPermissionStore::granted(const QUrl& origin, MediaDevice device) const {
  return read_grants(path_).value(origin_key(origin)).toArray().contains(device_key(device));
}

bool MediaPermissionStore::grant(const QUrl& origin, MediaDevice device) {
  QJsonObject grants = read_grants(path_);
  QJsonArray devices = grants.value(origin_key(origin)).toArray();
  // A repeated grant succeeds without rewriting the file or adding a duplicate.
  if (devices.contains(device_key(device))) return true;
  devices.append(device_key(device));
  grants.insert(origin_key(origin), devices);
  const QString error = write_grants(path_, grants);
  if (!error.isEmpty()) {
    qCWarning(lcMediaStore) << "cannot keep the answer in" << path_ << error;
    return false;
  }
  return true;
}

QString MediaPermissionStore::forget_all() {
  QFile file(path_);
  // A missing file counts as success and still emits the signal; a failed removal returns first,
  // so the run's answers stay.
  if (file.exists() && !file.remove()) return file.errorString();
  emit forgotten();
  return {};
}

}  // namespace velkor::shell
