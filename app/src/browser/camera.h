#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

namespace brimsel {

// One camera of the system, as the camera page needs it.
struct CameraDevice {
  QString id;
  bool back = false;
};
// The system's cameras, in its order; tests give their own list.
using CameraList = std::function<QList<CameraDevice>()>;
CameraList systemCameras();

// The file name of a photo taken at `at` (local time): "Фото YYYY-MM-DD
// HH-MM-SS.jpg", in both interface languages.
QString photoName(const QDateTime& at);

// The backend of the camera page: which camera runs, the busy flag while a
// shot is taken, and the failure shown in place of the preview. The page's
// camera element opens `deviceId` and reports back (`cameraReady`,
// `cameraFailed`, `shotSaved`, `shotFailed`); a shot is copied into the
// temporary folder under `photoName` and the page finishes with its path.
// `finished` gives "" when the user left without a photo. UI thread.
class CameraController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString deviceId READ deviceId NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool canSwitch READ canSwitch NOTIFY changed)
  Q_PROPERTY(QString failure READ failure NOTIFY changed)

 public:
  CameraController(CameraList cameras, QString tempFolder, QObject* parent = nullptr);

  QString deviceId() const;
  bool running() const { return running_; }
  bool busy() const { return busy_; }
  bool canSwitch() const { return cameras_.size() > 1; }
  QString failure() const { return failure_; }
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

  // The page asks for the camera to be started (on opening).
  Q_INVOKABLE void start();
  Q_INVOKABLE void cameraReady();
  Q_INVOKABLE void cameraFailed(const QString& text);
  Q_INVOKABLE void switchCamera();
  // A shot is being taken; false when none may start now.
  Q_INVOKABLE bool beginShot();
  Q_INVOKABLE void shotSaved(const QString& path);
  Q_INVOKABLE void shotFailed(const QString& text);
  Q_INVOKABLE void close();

 signals:
  void changed();
  void finished(const QString& path);

 private:
  void finish(const QString& path);

  CameraList list_;
  QString temp_;
  QList<CameraDevice> cameras_;
  bool listed_ = false;
  int index_ = -1;
  bool running_ = false;
  bool busy_ = false;
  QString failure_;
  bool finished_ = false;
};

}  // namespace brimsel
