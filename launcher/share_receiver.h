#pragma once
// The D-Bus share receiver: serves "share" of "org.sailfishos.share" at
// "/share/files" on the session bus and writes each share into the share
// inbox. Lives on the launcher's main thread; copies run on one worker, and
// the reply goes out when the batch is complete.
#include <QDBusVirtualObject>
#include <QVariant>
#include <QVariantMap>

// Registers the one ShareObject and the service name "<organisation>.<application>".
// Failures are written to standard error; the launcher goes on.
void BmShareReceiverStart();

// The value with every D-Bus wrapper (variants, marshalled arrays, maps and
// structures) replaced by plain values; "ay" becomes a byte array.
QVariant Plain(const QVariant& value);

class ShareObject : public QDBusVirtualObject {
  Q_OBJECT
 public:
  ShareObject();
  ~ShareObject() override;

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  // Writes one share into a new batch now, on the calling thread; returns
  // the number of failed items, or -1 when the batch or its marker was not
  // written.
  static int Receive(const QVariantMap& configuration);
};
