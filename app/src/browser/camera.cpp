#include "browser/camera.h"

#include <QCameraInfo>
#include <QDir>
#include <QFile>

#include "base/copy_replacing.h"

namespace brimsel {

CameraList systemCameras() {
  return [] {
    QList<CameraDevice> out;
    for (const QCameraInfo& info : QCameraInfo::availableCameras())
      out.append({info.deviceName(), info.position() == QCamera::BackFace});
    return out;
  };
}

QString photoName(const QDateTime& at) {
  return QStringLiteral("Фото ") + at.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) +
         QStringLiteral(".jpg");
}

CameraController::CameraController(CameraList cameras, QString tempFolder, QObject* parent)
    : QObject(parent), list_(std::move(cameras)), temp_(std::move(tempFolder)) {}

QString CameraController::deviceId() const {
  return index_ >= 0 && index_ < cameras_.size() ? cameras_[index_].id : QString();
}

void CameraController::start() {
  if (!listed_) {
    listed_ = true;
    cameras_ = list_ ? list_() : QList<CameraDevice>();
    if (cameras_.isEmpty()) {
      failure_ = QStringLiteral("Bad state: камера не найдена");
      emit changed();
      return;
    }
    index_ = 0;
    for (int i = 0; i < cameras_.size(); ++i) {
      if (cameras_[i].back) {
        index_ = i;
        break;
      }
    }
  }
  emit changed();  // the page opens `deviceId`
}

void CameraController::cameraReady() {
  if (finished_ || index_ < 0) return;
  running_ = true;
  failure_.clear();
  emit changed();
}

void CameraController::cameraFailed(const QString& text) {
  running_ = false;
  failure_ = text;
  emit changed();
}

void CameraController::switchCamera() {
  if (!canSwitch() || busy_) return;
  running_ = false;
  index_ = (index_ + 1) % static_cast<int>(cameras_.size());
  emit changed();
}

bool CameraController::beginShot() {
  if (!running_ || busy_) return false;
  busy_ = true;
  emit changed();
  return true;
}

void CameraController::shotSaved(const QString& path) {
  const QString copy = temp_ + QLatin1Char('/') + photoName(now());
  // A photo of the same second replaces the earlier one. The camera's own
  // file goes only once its copy is in place: a failed copy keeps the shot.
  // The temporary folder may not exist yet: nothing else makes it before the
  // first download of the session.
  const bool copied = QDir().mkpath(temp_) && copyReplacing(path, copy).ok();
  if (copied) QFile::remove(path);  // a failure to delete it is ignored
  busy_ = false;
  if (!copied) {
    failure_ = QStringLiteral("не удалось сохранить снимок");
    emit changed();
    return;
  }
  emit changed();
  finish(copy);
}

void CameraController::shotFailed(const QString& text) {
  busy_ = false;
  failure_ = text;  // shown only once the running camera is cleared
  emit changed();
}

void CameraController::close() { finish(QString()); }

void CameraController::finish(const QString& path) {
  if (finished_) return;
  finished_ = true;
  running_ = false;
  emit changed();
  emit finished(path);
}

}  // namespace brimsel
