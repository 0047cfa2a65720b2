// Screenshots of the Files page's menus, dialogs, bulk bar, tag sheet, local
// picker and camera page over the fake drive, in Russian and English.
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include "await.h"
#include "browser/files_browser.h"
#include "browser/files_page.h"
#include "screen_check.h"
#include "shell/language.h"
#include "shell/register_types.h"
#include "shell_fixture.h"

using brimsel::testing::waitUntil;

// Each row builds a new window and fixture, brings the Files page into one state and compares the
// picture. The steps call the page's controller directly instead of sending mouse events, so they
// do not depend on where a row is drawn.
class Browser2ScreensTest : public QObject {
  Q_OBJECT

  QTemporaryDir home_;

  // A home with documents and pictures for the local picker.
  void makeHome() {
    const QString h = home_.path();
    for (const char* name : {"/Documents/Договор.docx", "/Documents/notes.txt",
                             "/Downloads/setup.pdf", "/Pictures/IMG_0001.jpg"}) {
      // Opening a file does not create its folders, so they are made first.
      QDir().mkpath(QFileInfo(h + name).path());
      QFile file(h + name);
      QVERIFY(file.open(QIODevice::WriteOnly));
      // A fixed size keeps the size shown in the picker the same in each run.
      file.write(QByteArray(1536, 'x'));
      // Bytes still in the buffer would be written on closing and set the modification time anew,
      // so they go out before the time is set.
      file.flush();
      QVERIFY(file.setFileTime(QDateTime(QDate(2026, 11, 14), QTime(9, 30)),
                               QFileDevice::FileModificationTime));
    }
    QDir().mkpath(h + "/Documents/Архив");
    QDir().mkpath(h + "/Pictures/Camera");
  }

 private slots:
  void initTestCase() {
    // The style has to be chosen before any QML that uses the controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    brimsel::registerAppTypes();
    makeHome();
    // The home folder is looked up through HOME on Unix, so the picker shows these files and not
    // those of whoever runs the test.
    qputenv("HOME", home_.path().toLocal8Bit());
  }

  void screens_data() {
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("language");
    // Two languages by 11 scenes make 22 rows, named like "item_file-ru".
    for (const char* language : {"ru", "en"}) {
      for (const char* scene :
           {"item_file", "item_folder", "item_shortcut", "context_menu", "trash_sheet",
            "delete_dialog", "bulk_bar", "tag_sheet", "local_files", "local_media", "camera"}) {
        QTest::newRow(qPrintable(QString("%1-%2").arg(scene, language))) << scene << language;
      }
    }
  }

  void screens() {
    QFETCH(QString, scene);
    QFETCH(QString, language);
    // The flag is static and outlives a single page, so each row sets it back to have the same
    // layout.
    brimsel::FilesBrowser::iconsView = false;
    QQuickView view;
    brimsel::testing::ShellFixture fixture;
    brimsel::Language lang(view.engine(), QStringList{language});
    // Set before the source is loaded, so that the scene's bindings find the language when they
    // are first evaluated.
    view.rootContext()->setContextProperty("appLanguage", &lang);
    view.setSource(QUrl::fromLocalFile(QStringLiteral(BM_APP_TEST_DIR "/screens/Scene.qml")));
    QVERIFY(view.rootObject());
    auto* servers = fixture.newRegistry("browser_actions", {});
    view.rootObject()->setProperty("servers", QVariant::fromValue(servers));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    brimsel::FilesPageController* files = nullptr;
    // The controller appears only once the page is built, so it is looked up again at each try.
    // The later steps need the list of places, which is there when the body is "root".
    QVERIFY(waitUntil([&] {
      files = view.rootObject()->findChild<brimsel::FilesPageController*>("filesController");
      return files && files->body() == "root";
    }));
    QTest::qWait(300);
    // Finds a row by id or by name, so the steps do not rely on the order of the list. The result
    // is -1 when nothing matches, which is why rows that load late are waited for.
    const auto rowOf = [&](const QString& id) {
      const auto& rows = files->items()->rows();
      for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].value("id").toString() == id || rows[i].value("name").toString() == id)
          return i;
      }
      return -1;
    };
    // Tapping only starts the loading. The place counts as open when the page has left the root
    // and is no longer loading; an unknown kind taps nothing and ends in a timeout.
    const auto openPlace = [&](const QString& kind) {
      const auto& rows = files->places()->rows();
      for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].value("kind").toString() == kind) files->tapPlace(i);
      }
      return waitUntil([&] { return files->body() != "loading" && !files->atRoot(); });
    };
    // The kind is checked as well as the active flag, because one prompt can follow another: after
    // "sheet" comes "delete", and the flag alone would be true for the first.
    const auto asked = [&](const char* kind) {
      return waitUntil([&] {
        return files->prompt()->active() && files->prompt()->request().value("kind") == kind;
      });
    };
    QVERIFY(openPlace(scene == "trash_sheet"     ? "trash"
                      : scene == "item_external" ? "external"
                                                 : "personal"));
    if (scene == "item_file") files->moreClicked(rowOf("m-all"));
    if (scene == "item_folder") files->moreClicked(rowOf("m-folder"));
    if (scene == "item_shortcut") files->moreClicked(rowOf("m-short"));
    if (scene == "item_external") {
      files->tapItem(rowOf("7"));
      QVERIFY(waitUntil([&] { return rowOf("full.txt") >= 0; }));
      files->moreClicked(rowOf("full.txt"));
    }
    // A fixed point puts the menu at the same spot in each picture.
    if (scene == "context_menu") files->secondaryClicked(rowOf("m-all"), 160, 260);
    if (scene == "trash_sheet") {
      QVERIFY(waitUntil([&] { return rowOf("t-1") >= 0; }));
      files->moreClicked(rowOf("t-1"));
    }
    if (scene == "delete_dialog") {
      files->moreClicked(rowOf("m-all"));
      QVERIFY(asked("sheet"));
      QTest::qWait(300);
      // Choosing "delete" in the sheet only leads to a second prompt that asks for confirmation.
      // The picture shows that one, and it is dismissed at the end, not confirmed.
      files->prompt()->answer(QString("delete"));
      QVERIFY(asked("delete"));
    }
    if (scene == "bulk_bar" || scene == "tag_sheet") {
      // Selection has to be started first, so that the taps mark the rows instead of opening them.
      // The tag sheet goes on from the same two marked rows.
      files->startSelection();
      files->tapItem(rowOf("m-none"));
      files->tapItem(rowOf("m-all"));
      if (scene == "tag_sheet") {
        files->bulkClicked("tag");
        QVERIFY(asked("tags"));
      }
    }
    if (scene == "local_files" || scene == "local_media" || scene == "camera") {
      // The three scenes share the upload prompt and part at its answer: the camera has a prompt
      // kind of its own, while files and media both lead to "local".
      files->uploadClicked();
      QVERIFY(asked("upload"));
      QTest::qWait(300);
      files->prompt()->answer(scene == "local_files"   ? QString("files")
                              : scene == "local_media" ? QString("media")
                                                       : QString("camera"));
      QVERIFY(asked(scene == "camera" ? "camera" : "local"));
    }
    QTest::qWait(700);  // the sheet's or page's entrance
    brimsel::testing::checkScreen(view, "browser2_" + scene + "-" + language + ".png");
    // A prompt still open is ended before the fixture is released, so that nothing waits for an
    // answer during the teardown. The bulk bar scene has none open, hence the check.
    if (files->prompt()->active()) files->prompt()->dismiss();
    fixture.release();
  }
};

// A QQuickView needs a full GUI application, so this uses QTEST_MAIN and not the variant without a
// GUI.
QTEST_MAIN(Browser2ScreensTest)
#include "browser2_screens_test.moc"
