#include "login/qr_scan.h"

#include <QCamera>
#include <QCameraInfo>

namespace brimsel {

bool looksLikePairLink(const QString& text) {
  const QString t = text.trimmed();
  return t.startsWith(QLatin1String("brimsel://pair")) ||
         t.startsWith(QLatin1String(kPairCodePrefix)) || t.contains(QLatin1String("/client-pair?"));
}

namespace {

class SystemQrCamera : public QrCamera {
 public:
  Result<void> start() override {
    const QList<QCameraInfo> cameras = QCameraInfo::availableCameras();
    if (cameras.isEmpty()) return AppError::state(QStringLiteral("камера не найдена"));
    QCameraInfo chosen = cameras.first();
    for (const QCameraInfo& info : cameras) {
      if (info.position() == QCamera::BackFace) {
        chosen = info;
        break;
      }
    }
    camera_ = std::make_unique<QCamera>(chosen);
    camera_->start();
    if (camera_->error() != QCamera::NoError) {
      const QString reason = camera_->errorString();
      camera_.reset();
      return AppError::state(reason);
    }
    return {};
  }
  void stop() override { camera_.reset(); }

 private:
  std::unique_ptr<QCamera> camera_;
};

}  // namespace

std::unique_ptr<QrCamera> systemQrCamera() { return std::make_unique<SystemQrCamera>(); }

QrScanner::QrScanner(std::unique_ptr<QrCamera> camera, QObject* parent)
    : QObject(parent), camera_(std::move(camera)) {
  connect(camera_.get(), &QrCamera::recognised, this, &QrScanner::onCode);
}

QrScanner::~QrScanner() { stop(); }

void QrScanner::start() {
  if (running_ || done_) return;
  Result<void> started = camera_->start();
  if (!started) {
    startError_ = started.error().text();
  } else {
    running_ = true;
  }
  emit changed();
}

void QrScanner::stop() {
  if (!running_) return;
  camera_->stop();
  running_ = false;
  emit changed();
}

void QrScanner::onCode(const QString& text) {
  const QString trimmed = text.trimmed();
  if (done_ || trimmed.isEmpty()) return;
  if (looksLikePairLink(trimmed)) {
    done_ = true;
    stop();
    emit accepted(trimmed);
    return;
  }
  rejected_ = true;
  emit changed();
}

}  // namespace brimsel
