// Screenshots of the detail pages (file information of a file and of a
// folder, its versions, tags, views, subscription, comments and the
// notifications) in both languages, compared with tests/app/screens/ref.
#include <QFlags>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTest>

#include "await.h"
#include "screen_check.h"
#include "shell/language.h"
#include "shell/register_types.h"
#include "shell_fixture.h"

namespace {

// One row of the scene table. The name is used both for the test row and for the picture file, so
// changing it also changes which reference picture is looked up.
struct DetailScene {
  const char* name;
  const char* page;   // what DetailsScene.qml opens
  const char* ready;  // an object shown once the page has loaded
  // Chooses the node handed to the page: the folder "f-docs" or the file "n-report".
  bool folder;
  bool scrolled;  // the list scrolled to its end
};

// Two rows open the same page for the same file: one shows its top, the other its end. They wait
// for different objects, so each picture is taken only when the part it shows has loaded.
const DetailScene kScenes[] = {
    {"details_info_file", "info", "info-sha256", false, false},
    {"details_info_versions", "info", "info-version-v1", false, true},
    {"details_info_folder", "info", "info-children", true, false},
    {"details_tags", "NodeTagsPage", "tag-t5", false, false},
    {"details_views", "NodeViewsPage", "view-u4", false, false},
    {"details_subscription", "SubscriptionPage", "sub-channel-x-other", false, false},
    {"details_comments", "CommentsPage", "comment-c4", false, false},
    {"details_notifications", "notifications", "notification-109", false, false},
};

}  // namespace

// Each row opens a single page in a new window over a new fixture, so a page's state does not
// carry over to the next picture.
class DetailsScreensTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Set before any time is shown, so that the clock times in the pictures do not depend on the
    // zone of the machine.
    qputenv("TZ", "UTC");
    QQuickStyle::setStyle(QStringLiteral("Material"));
    brimsel::registerAppTypes();
  }

  void screens_data() {
    // The index is passed in place of the scene itself, since an int needs no registration as a
    // meta type. Eight scenes in two languages make 16 rows.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("language");
    for (const char* language : {"ru", "en"}) {
      for (std::size_t i = 0; i < std::size(kScenes); ++i)
        QTest::newRow(qPrintable(QString("%1-%2").arg(kScenes[i].name, language)))
            << int(i) << language;
    }
  }

  void screens() {
    QFETCH(int, index);
    QFETCH(QString, language);
    const DetailScene& scene = kScenes[index];
    QQuickView view;
    brimsel::testing::ShellFixture fixture;
    brimsel::Language lang(view.engine(), QStringList{language});
    view.rootContext()->setContextProperty("appLanguage", &lang);
    view.setSource(
        QUrl::fromLocalFile(QStringLiteral(BM_APP_TEST_DIR "/screens/DetailsScene.qml")));
    QVERIFY(view.rootObject());
    view.rootObject()->setProperty("servers",
                                   QVariant::fromValue(fixture.newRegistry("details", {})));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Asks the scene's own QML function whether an object is shown. If the call fails, the result
    // stays invalid and reads as false, so a wait ends in a timeout.
    const auto shown = [&](const char* name) {
      QVariant result;
      QMetaObject::invokeMethod(view.rootObject(), "shown", Q_RETURN_ARG(QVariant, result),
                                Q_ARG(QVariant, QString(name)));
      return result.toBool();
    };
    // The list of places must be there before a page is opened, as it shows that the server's data
    // has arrived.
    QVERIFY(brimsel::testing::waitUntil([&] { return shown("place-personal"); }, 5000));
    // Stands in for the row a user would tap. The file brings its tags along as a list of maps
    // with an id, while the folder has none.
    const QVariantMap node =
        scene.folder
            ? QVariantMap{{"id", "f-docs"}, {"name", "Документы"}, {"type", "folder"}}
            : QVariantMap{
                  {"id", "n-report"},
                  {"name", "отчёт.2026.pdf"},
                  {"type", "file"},
                  {"tags", QVariantList{QVariantMap{{"id", "t1"}}, QVariantMap{{"id", "t2"}}}}};
    QVariant opened;
    // Two things are checked: that the function could be called, and by its answer below that it
    // did open the page.
    QVERIFY(QMetaObject::invokeMethod(view.rootObject(), "open", Q_RETURN_ARG(QVariant, opened),
                                      Q_ARG(QVariant, QString(scene.page)), Q_ARG(QVariant, node)));
    QVERIFY(opened.toBool());
    QVERIFY(brimsel::testing::waitUntil([&] { return shown(scene.ready); }, 5000));
    QTest::qWait(700);  // the page's slide
    // The scroll comes after the object is shown and the slide is over, because the end of a list
    // that is still growing would move.
    if (scene.scrolled) QVERIFY(QMetaObject::invokeMethod(view.rootObject(), "scrollToEnd"));
    QTest::qWait(300);  // the frames after the scroll
    // The file name is made of scene and language, for example "details_tags-ru.png".
    brimsel::testing::checkScreen(view, QString("%1-%2.png").arg(scene.name, language));
  }
};

QTEST_MAIN(DetailsScreensTest)
#include "details_screens_test.moc"
