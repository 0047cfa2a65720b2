#include "login/qr_scan.h"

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
