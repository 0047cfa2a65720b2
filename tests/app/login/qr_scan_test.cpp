#include "login/qr_scan.h"

#include <qrencode.h>

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using brimsel::looksLikePairLink;
using brimsel::QrCamera;
using brimsel::QrScanner;
using brimsel::Result;

namespace {

// A camera that starts or fails as told and plays recognised texts.
class FakeCamera : public QrCamera {
 public:
  bool fails = false;
  int stops = 0;
  Result<void> start() override {
    if (fails) return brimsel::AppError::state(QStringLiteral("камера не найдена"));
    return {};
  }
  void stop() override { ++stops; }
};

// A camera whose frames the test hands in, read by the system's decoder.
class StillCamera : public QrCamera {
 public:
  StillCamera() : QrCamera(std::shared_ptr<const brimsel::QrDecoder>(brimsel::systemQrDecoder())) {}
  Result<void> start() override { return {}; }
  void stop() override {}
};

// A frame as a camera shows it: the QR codes of `texts` side by side on a
// grey desk, each on white paper, 4 pixels a module.
QImage frameOf(const QStringList& texts) {
  QImage frame(std::max<qsizetype>(1, texts.size()) * 260 + 40, 320, QImage::Format_RGB32);
  frame.fill(QColor(120, 120, 120));
  QPainter painter(&frame);
  int left = 40;
  for (const QString& text : texts) {
    QRcode* code = QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) continue;
    const int scale = 4;
    const int side = (code->width + 8) * scale;
    painter.fillRect(left, 40, side, side, Qt::white);
    for (int y = 0; y < code->width; ++y) {
      for (int x = 0; x < code->width; ++x) {
        if (code->data[y * code->width + x] & 1) {
          painter.fillRect(left + (x + 4) * scale, 40 + (y + 4) * scale, scale, scale, Qt::black);
        }
      }
    }
    QRcode_free(code);
    left += 260;
  }
  return frame;
}

}  // namespace

class QrScanTest : public QObject {
  Q_OBJECT

 private slots:
  void looksLikeAPairingCode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pairing");
    QTest::newRow("app link") << "brimsel://pair?server=https%3A%2F%2Fd.example&code=x" << true;
    QTest::newRow("blanks around") << "  brimsel://pair?code=x \n" << true;
    QTest::newRow("bare code") << "bmpc7F3K9Q2Z" << true;
    QTest::newRow("web form") << "https://d.example/client-pair?code=x" << true;
    QTest::newRow("web form elsewhere") << "https://d.example/a/client-pair?code=x" << true;
    QTest::newRow("path without query") << "https://d.example/client-pair" << false;
    QTest::newRow("unrelated address") << "https://shop.example/item?id=1" << false;
    QTest::newRow("other scheme") << "brimsel://auth?code=x" << false;
    QTest::newRow("empty") << "" << false;
  }
  void looksLikeAPairingCode() {
    QFETCH(QString, text);
    QFETCH(bool, pairing);
    QCOMPARE(looksLikePairLink(text), pairing);
  }

  void theFirstOfTwoCodesWinsAndOthersAreFlagged() {
    auto camera = std::make_unique<FakeCamera>();
    FakeCamera* cam = camera.get();
    QrScanner scanner(std::move(camera));
    QSignalSpy accepted(&scanner, &QrScanner::accepted);
    scanner.start();
    QVERIFY(scanner.running());
    emit cam->recognised("https://shop.example/item");
    QVERIFY(scanner.rejected());
    QCOMPARE(accepted.size(), 0);
    emit cam->recognised("  bmpcFIRSTCODE1 ");
    emit cam->recognised("bmpcSECONDCODE");
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(accepted[0][0].toString(), QString("bmpcFIRSTCODE1"));
    QVERIFY(!scanner.running());
    QCOMPARE(cam->stops, 1);
  }

  void theDecoderReadsEveryCodeOfAFrameInReadingOrder() {
    const auto decoder = brimsel::systemQrDecoder();
    const QStringList texts{"https://shop.example/item", "bmpcFIRSTCODE1",
                            "brimsel://pair?server=https%3A%2F%2Fd.example&code=bmpc2"};
    QCOMPARE(decoder->decode(frameOf(texts)), texts);
    QCOMPARE(decoder->decode(frameOf({"Вход: bmpcЁ"})), QStringList{"Вход: bmpcЁ"});
    QCOMPARE(decoder->decode(frameOf({})), QStringList{});
    QCOMPARE(decoder->decode(QImage()), QStringList{});
  }

  // Frames of the camera: an unrelated code is flagged, then of a frame with
  // two pairing codes the first is accepted, once, and later ones change
  // nothing.
  void theFirstPairingCodeSeenByTheCameraWins() {
    auto camera = std::make_unique<StillCamera>();
    StillCamera* cam = camera.get();
    QrScanner scanner(std::move(camera));
    QSignalSpy accepted(&scanner, &QrScanner::accepted);
    scanner.start();
    cam->takeFrame(frameOf({"https://shop.example/item"}));
    QVERIFY(scanner.rejected());
    QCOMPARE(accepted.size(), 0);
    cam->takeFrame(frameOf({"https://shop.example/item", "bmpcFIRSTCODE1", "bmpcSECONDCODE"}));
    cam->takeFrame(frameOf({"bmpcTHIRDCODE"}));
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(accepted[0][0].toString(), QString("bmpcFIRSTCODE1"));
    QVERIFY(!scanner.running());
  }

  void noCameraShowsTheStartError() {
    auto camera = std::make_unique<FakeCamera>();
    camera->fails = true;
    QrScanner scanner(std::move(camera));
    scanner.start();
    QCOMPARE(scanner.startError(), QString("Bad state: камера не найдена"));
    QVERIFY(!scanner.running());
  }

  void theSystemCameraIsAbsentHere() {
    // This machine has no camera: the platform's own answer.
    QrScanner scanner(brimsel::systemQrCamera());
    scanner.start();
    if (scanner.running()) QSKIP("a camera is attached");
    QCOMPARE(scanner.startError(), QString("Bad state: камера не найдена"));
  }
};

QTEST_GUILESS_MAIN(QrScanTest)
#include "qr_scan_test.moc"
