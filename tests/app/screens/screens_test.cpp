// Screenshots of the shell's states in both languages, compared with the
// reference images in tests/app/screens/ref. Runs under `xvfb-run -a` (the
// software renderer drops Material's elevation). BM_UPDATE_SCREENS=1 writes
// the references instead; look at a changed one before committing it.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include "await.h"
#include "servers/servers.h"
#include "shell/language.h"
#include "shell/register_types.h"
#include "shell_fixture.h"
#include "signin_screens.h"
#include "state/app_state.h"
#include "state/pending_pair_link.h"

namespace {

// The share of pixels whose colour moved by more than a rendering wobble.
double differingShare(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  qint64 differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int d =
          std::max({std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                    std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
      if (d > 40) ++differing;
    }
  }
  return double(differing) / (double(a.width()) * a.height());
}

}  // namespace

class ScreensTest : public QObject {
  Q_OBJECT

  QTemporaryDir icons_;

  // Compares the window's picture with its reference (or writes it).
  void check(QQuickView& view, const QString& name) {
    const QImage shot = view.grabWindow().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!shot.isNull());
    const QString reference = QStringLiteral(BM_APP_TEST_DIR "/screens/ref/") + name;
    if (qEnvironmentVariableIntValue("BM_UPDATE_SCREENS") == 1) {
      QVERIFY(shot.save(reference));
      return;
    }
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_ARGB32);
    QVERIFY2(!expected.isNull(), qPrintable("no reference " + reference +
                                            "; write it with BM_UPDATE_SCREENS=1 and look at it"));
    const double share = differingShare(shot, expected);
    if (share > 0.015) {
      const QString actual = QDir::currentPath() + "/" + name;
      shot.save(actual);
      QFAIL(qPrintable(QString("%1 differs in %2 % of its pixels; this run's picture: %3")
                           .arg(name)
                           .arg(share * 100, 0, 'f', 2)
                           .arg(actual)));
    }
  }

  // An organisation icon: an orange square with a white band.
  QString iconFile() {
    const QString path = icons_.filePath("brand.png");
    if (QFile::exists(path)) return path;
    QImage icon(96, 96, QImage::Format_RGB32);
    icon.fill(QColor("#F57C00"));
    QPainter painter(&icon);
    painter.fillRect(QRect(0, 36, 96, 24), Qt::white);
    painter.end();
    icon.save(path);
    return path;
  }

 private slots:
  void initTestCase() {
    QQuickStyle::setStyle(QStringLiteral("Material"));
    brimsel::registerAppTypes();
  }

  void screens_data() {
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("language");
    for (const char* language : {"ru", "en"}) {
      for (const char* scene : {"starting", "not_responding", "tabs", "cover"}) {
        QTest::newRow(qPrintable(QString("%1-%2").arg(scene, language))) << scene << language;
      }
    }
  }

  void screens() {
    QFETCH(QString, scene);
    QFETCH(QString, language);
    QQuickView view;
    brimsel::testing::ShellFixture fixture;
    brimsel::Language lang(view.engine(), QStringList{language});
    view.rootContext()->setContextProperty("appLanguage", &lang);
    view.setSource(QUrl::fromLocalFile(QStringLiteral(BM_APP_TEST_DIR "/screens/Scene.qml")));
    QVERIFY(view.rootObject());
    QString ready;
    if (scene == "cover") {
      view.rootObject()->setProperty("cover", true);
      ready = "auroraCover";
    } else {
      QVariantMap replies;
      if (scene == "starting") replies["status"] = "{\"hang\":true}";
      if (scene == "not_responding") {
        replies["start"] =
            "{\"ok\":false,\"error\":\"bm_start: мастер-ключ должен быть 32 байта в base64\"}";
      }
      ready = scene == "starting" ? "startingPage" : scene == "tabs" ? "FilesPage" : "failedPage";
      view.rootObject()->setProperty(
          "servers", QVariant::fromValue(fixture.newRegistry("mock_account", replies)));
    }
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(brimsel::testing::waitUntil(
        [&] { return view.rootObject()->findChild<QObject*>(ready) != nullptr; }, 5000));
    QTest::qWait(400);  // the retranslation and the first frames
    check(view, scene + "-" + language + ".png");
  }

  // The sign-in and security screens: the address form, the choices with the
  // method used last time, the code step, the device code, the pairing card,
  // the PIN page creating a code and waiting, the browser sign-in card asking
  // and denied, the network page and the server list.
  void signin_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("language");
    const auto scenes = brimsel::testing::signinScenes();
    for (const char* language : {"ru", "en"}) {
      for (std::size_t i = 0; i < scenes.size(); ++i) {
        QTest::newRow(qPrintable(QString("%1-%2").arg(scenes[i].name, language)))
            << int(i) << language;
      }
    }
  }

  void signin() {
    QFETCH(int, index);
    QFETCH(QString, language);
    const auto scene = brimsel::testing::signinScenes()[std::size_t(index)];
    const QString name = scene.name;
    QQuickView view;
    brimsel::testing::ShellFixture fixture;
    brimsel::Language lang(view.engine(), QStringList{language});
    view.rootContext()->setContextProperty("appLanguage", &lang);
    view.setSource(QUrl::fromLocalFile(QStringLiteral(BM_APP_TEST_DIR "/screens/Scene.qml")));
    QObject* root = view.rootObject();
    QVERIFY(root);
    auto* servers =
        qobject_cast<brimsel::Servers*>(fixture.newRegistry(scene.scenario, scene.replies));
    if (name == "pin_wait") fixture.setSecret("bm_app_pin", fixture.pinRecord("2468", 5));
    root->setProperty("servers", QVariant::fromValue<QObject*>(servers));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto shown = [&](const char* object) {
      return brimsel::testing::waitUntil(
          [&] {
            QObject* found = root->findChild<QObject*>(object);
            return found && found->property("visible").toBool();
          },
          8000);
    };
    if (name.startsWith("login_") && name != "login_address") {
      QVERIFY(shown("login-choices"));
      QObject* login = root->findChild<QObject*>("loginPage")->property("login").value<QObject*>();
      QVERIFY(login);
      if (name == "login_step") {
        login->setProperty("password", "x");
        QMetaObject::invokeMethod(login, "signInWithPassword");
      }
      if (name == "login_device") QMetaObject::invokeMethod(login, "startDeviceLogin");
      if (name == "login_pair") {
        servers->appState()->pairLink()->set(QUrl(
            "brimsel://pair?server=https%3A%2F%2Fdrive.acme.example&login=anna&code=bmpc12345"));
      }
    }
    if (name == "gate_denied") {
      QVERIFY(shown("login-req-card"));
      QObject* gate =
          root->findChild<QObject*>("login-requests")->property("backend").value<QObject*>();
      QMetaObject::invokeMethod(gate, "deny");
    }
    if (name == "servers") {
      QVERIFY(shown("tabs"));
      servers->add();
      QVERIFY(brimsel::testing::waitUntil([&] {
        return servers->entries().size() == 2 && servers->appState() &&
               servers->appState()->hasStatus();
      }));
      QTest::qWait(300);  // the old instance's screens go
    }
    if (name == "network" || name == "servers") {
      QVERIFY(shown("tabs"));
      root->findChild<QObject*>("mobileShell")->setProperty("tabIndex", 2);
      QVERIFY(shown("servers"));
      if (name == "network") {
        QMetaObject::invokeMethod(root->findChild<QObject*>("settings-network"), "clicked");
        QVERIFY(brimsel::testing::waitUntil(
            [&] {
              QObject* page = root->findChild<QObject*>("network-page");
              QObject* net = page ? page->property("net").value<QObject*>() : nullptr;
              return net && net->property("loaded").toBool();
            },
            8000));
      }
    }
    QVERIFY2(shown(scene.ready), scene.ready);
    QTest::qWait(500);  // the retranslation and the first frames
    check(view, name + "-" + language + ".png");
  }

  // The toolkit gallery: with an open sheet and an open form (light, default
  // seed, the brand icon's fallback), and the four themes, the branded ones
  // with the organisation's icon.
  void gallery_data() {
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("language");
    for (const char* language : {"ru", "en"}) {
      for (const char* scene : {"gallery_sheet", "gallery_form", "light_default", "dark_default",
                                "light_brand", "dark_brand"}) {
        QTest::newRow(qPrintable(QString("%1-%2").arg(scene, language))) << scene << language;
      }
    }
  }

  void gallery() {
    QFETCH(QString, scene);
    QFETCH(QString, language);
    QQuickView view;
    brimsel::Language lang(view.engine(), QStringList{language});
    lang.apply(QString());
    view.rootContext()->setContextProperty("appLanguage", &lang);
    view.setSource(
        QUrl::fromLocalFile(QStringLiteral(BM_APP_TEST_DIR "/screens/GalleryScene.qml")));
    QObject* root = view.rootObject();
    QVERIFY(root);
    root->setProperty("dark", scene.startsWith("dark"));
    if (scene.endsWith("brand")) {
      const QVariantMap storage = {
          {"key", "st-1"},
          {"branding", QVariantMap{{"color", "#C2185B"}, {"title", "Acme"}}},
          {"branding_icon", iconFile()},
          {"branding_icon_mtime", 1}};
      root->setProperty("storages", QVariantList{storage});
    }
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const bool russian = language == "ru";
    if (scene == "gallery_sheet")
      QMetaObject::invokeMethod(root, "openSheet", Q_ARG(QVariant, russian));
    if (scene == "gallery_form")
      QMetaObject::invokeMethod(root, "openForm", Q_ARG(QVariant, russian));
    QTest::qWait(600);  // the retranslation, the sheet's and the dialog's entry
    check(view, scene + "-" + language + ".png");
  }
};

QTEST_MAIN(ScreensTest)
#include "screens_test.moc"
