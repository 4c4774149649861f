#pragma once
// The packer's "allow" for the camera and the microphone, kept per page
// origin in a small JSON file of the application data directory, so a
// station is not asked again at every start (and a scanner's keystrokes
// cannot land in the question). Refusals are not kept: they last for the
// run only, since a scanner's Enter answers the question with "refuse".
#include <QObject>
#include <QString>
#include <QUrl>
#include <filesystem>

namespace velkor::shell {

enum class MediaDevice { Camera, Microphone };

class MediaPermissionStore : public QObject {
  Q_OBJECT
 public:
  explicit MediaPermissionStore(const std::filesystem::path& file, QObject* parent = nullptr);

  bool granted(const QUrl& origin, MediaDevice device) const;
  // Adds a grant; false (and logged) when the file cannot be written.
  bool grant(const QUrl& origin, MediaDevice device);
  // Drops every kept answer; empty text on success, else why not.
  QString forget_all();

  static QString file_name() { return QStringLiteral("media-permissions.json"); }

 signals:
  // Every answer was forgotten: answers held for the run go too.
  void forgotten();

 private:
  QString path_;
};

}  // namespace velkor::shell
