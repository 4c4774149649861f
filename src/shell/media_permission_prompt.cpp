/*
 * Settles each permission request in a fixed order: anything but capture is denied, then a stored
 * grant is used, then an answer given earlier in this run, and only then does a dialog open.
 * Requests arriving while that feature's dialog is open wait in a list and share its answer. When
 * the store reports its grants forgotten, the run's answers are cleared too, so neither source
 * settles the next request.
 */
#include "shell/media_permission_prompt.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>

#include "shell/app_schemes.h"
#include "shell/media_permission_store.h"

Q_LOGGING_CATEGORY(lcMedia, "velkor.media", QtWarningMsg)

namespace velkor::shell {

namespace {

bool is_media_capture(QWebEnginePage::Feature feature) {
  return feature == QWebEnginePage::MediaAudioCapture || feature == QWebEnginePage::MediaVideoCapture ||
         feature == QWebEnginePage::MediaAudioVideoCapture;
}

// on_request lets only the three capture features through, so the default case here and in
// devices_of means camera and microphone together.
QString device_words(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture: return QStringLiteral("ไมโครโฟน");
    case QWebEnginePage::MediaVideoCapture: return QStringLiteral("กล้อง");
    default: return QStringLiteral("กล้องและไมโครโฟน");
  }
}

QList<MediaDevice> devices_of(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture: return {MediaDevice::Microphone};
    case QWebEnginePage::MediaVideoCapture: return {MediaDevice::Camera};
    default: return {MediaDevice::Camera, MediaDevice::Microphone};
  }
}

}  // namespace

// The page is the QObject parent, so the prompt is deleted with it and page_ stays valid
// throughout.
MediaPermissionPrompt::MediaPermissionPrompt(QWebEnginePage* page, QWidget* dialog_parent, MediaPermissionStore& store)
    : QObject(page), page_(page), dialog_parent_(dialog_parent), store_(store) {
  connect(page_, &QWebEnginePage::featurePermissionRequested, this, &MediaPermissionPrompt::on_request);
  connect(&store_, &MediaPermissionStore::forgotten, this, [this] {
    qCInfo(lcMedia) << "kept answers forgotten";
    answers_.clear();
  });
}

// Only the application's own page gets answers kept beyond the run.
bool MediaPermissionPrompt::kept_grant(const QUrl& origin, QWebEnginePage::Feature feature) const {
  if (!is_own_page_origin(origin)) return false;
  // A combined request needs both grants: with only the camera stored, the microphone lookup fails
  // and the request moves on to the run's answers.
  for (MediaDevice device : devices_of(feature))
    if (!store_.granted(origin, device)) return false;
  return true;
}

void MediaPermissionPrompt::keep_grant(const QUrl& origin, QWebEnginePage::Feature feature) {
  if (!is_own_page_origin(origin)) return;
  // An allow for the combined feature is stored as two grants, so a later camera-only request is
  // answered without a dialog.
  for (MediaDevice device : devices_of(feature)) store_.grant(origin, device);
}

void MediaPermissionPrompt::answer(const QUrl& origin, QWebEnginePage::Feature feature, bool granted) {
  page_->setFeaturePermission(
      origin, feature, granted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
}

void MediaPermissionPrompt::on_request(const QUrl& origin, QWebEnginePage::Feature feature) {
  // Nothing but capture devices is offered to the page.
  if (!is_media_capture(feature)) {
    answer(origin, feature, false);
    return;
  }
  const int key = static_cast<int>(feature);
  if (kept_grant(origin, feature)) {
    qCInfo(lcMedia) << "answered from the kept answer:" << feature;
    answer(origin, feature, true);
    return;
  }
  // Refusals are found here as well. The key is the feature, so refusing the camera alone does not
  // answer a combined request.
  if (const auto known = answers_.constFind(key); known != answers_.constEnd()) {
    qCInfo(lcMedia) << "answered from this run's choice:" << feature << *known;
    answer(origin, feature, *known);
    return;
  }
  // Queue before looking for an open dialog, so the finished handler finds this origin whether the
  // dialog is new or already showing.
  waiting_[key].append(origin);
  if (open_dialogs_.value(key)) return;

  auto* box = new QMessageBox(dialog_parent_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::Question);
  box->setWindowTitle(QStringLiteral("ขออนุญาตใช้%1").arg(device_words(feature)));
  box->setText(QStringLiteral("โปรแกรมต้องการใช้%1 อนุญาตหรือไม่?").arg(device_words(feature)));
  // The visible labels are "อนุญาต (Allow)" and "ไม่อนุญาต"; Alt+A allows.
  QPushButton* allow = box->addButton(QStringLiteral("อนุญาต (&Allow)"), QMessageBox::AcceptRole);
  QPushButton* deny = box->addButton(QStringLiteral("ไม่อนุญาต"), QMessageBox::RejectRole);
  // A barcode scanner types Enter: it must not grant the camera by accident.
  box->setDefaultButton(deny);
  // Escape or closing the box counts as clicking this button, so granted becomes false.
  box->setEscapeButton(deny);
  connect(box, &QMessageBox::finished, this, [this, box, allow, key, feature] {
    const bool granted = box->clickedButton() == allow;
    qCInfo(lcMedia) << "user answered:" << feature << granted;
    answers_.insert(key, granted);
    open_dialogs_.remove(key);
    const QList<QUrl> origins = waiting_.take(key);
    for (const QUrl& o : origins) {
      if (granted) keep_grant(o, feature);
      answer(o, feature, granted);
    }
  });
  open_dialogs_.insert(key, box);
  // open() returns at once, so the event loop keeps running and further requests can join the
  // waiting list.
  box->open();
}

}  // namespace velkor::shell
