#include "shell/register_types.h"

#include <qcoro/qcoroqml.h>

#include <QQmlEngine>

#include "browser/files_page.h"
#include "browser/folder_picker.h"
#include "browser/rows_model.h"
#include "browser/search_page.h"
#include "l10n/l.h"
#include "login/login_controller.h"
#include "servers/servers.h"
#include "shell/labels.h"
#include "shell/language.h"
#include "state/app_state.h"
#include "state/pending_pair_link.h"
#include "state/updater.h"
#include "ui/brand.h"
#include "ui/brand_marks.h"
#include "ui/display_helpers.h"
#include "ui/toolkit.h"

// The resources live in the static library; naming them here keeps the linker
// from dropping them from the program and the tests.
static void initAppResources() { Q_INIT_RESOURCE(qml); }

namespace brimsel {

void registerAppTypes() {
  initAppResources();
  loadCatalogueResources();
  // Without this a QML-facing task fails with "Unknown method return type".
  QCoro::Qml::registerTypes();
  const char* module = "Brimsel";
  qmlRegisterUncreatableType<AppState>(module, 1, 0, "AppState", "made by the registry");
  qmlRegisterUncreatableType<Servers>(module, 1, 0, "Servers", "made by the start-up");
  qmlRegisterUncreatableType<Updater>(module, 1, 0, "Updater", "made by the app state");
  qmlRegisterUncreatableType<PendingPairLink>(module, 1, 0, "PendingPairLink",
                                              "made by the app state");
  // The screens' backends, one per screen, made by the screen's QML file.
  qmlRegisterType<LoginController>(module, 1, 0, "LoginController");
  qmlRegisterUncreatableType<Language>(module, 1, 0, "Language", "made by the start-up");
  qmlRegisterUncreatableType<L>(module, 1, 0, "L", "made by the language");
  // One per engine; its icons come through the engine's "brand" image provider.
  qmlRegisterSingletonType<BrandMarks>(
      module, 1, 0, "BrandMarks", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
        if (!engine->imageProvider(QStringLiteral("brand")))
          engine->addImageProvider(QStringLiteral("brand"),
                                   new BrandImageProvider(&BrandIconCache::instance()));
        return new BrandMarks;
      });
  qmlRegisterSingletonType<DisplayHelpers>(
      module, 1, 0, "Display",
      [](QQmlEngine*, QJSEngine*) -> QObject* { return new DisplayHelpers; });
  qmlRegisterSingletonType<Toolkit>(
      module, 1, 0, "Toolkit", [](QQmlEngine*, QJSEngine*) -> QObject* { return new Toolkit; });
  qmlRegisterUncreatableType<Labels>(module, 1, 0, "Labels", "made by the start-up");
  // The file browser's screens.
  qmlRegisterType<FilesPageController>(module, 1, 0, "FilesPageController");
  qmlRegisterType<SearchController>(module, 1, 0, "SearchController");
  qmlRegisterUncreatableType<FolderPickerController>(module, 1, 0, "FolderPickerController",
                                                     "made by the folder picks");
  qmlRegisterUncreatableType<FolderPicks>(module, 1, 0, "FolderPicks", "made by the start-up");
  qmlRegisterUncreatableType<RowsModel>(module, 1, 0, "RowsModel", "made by a controller");
}

}  // namespace brimsel
