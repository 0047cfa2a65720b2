// The UI embedder of this build: runs the app layer's QML engine on the Qt
// application that the launcher created, and calls the launcher's loop hook
// each time the Qt loop is about to wait. BM_EMBEDDER_SHOW_COVER=1 also
// shows the cover entry point, as the home screen asks for it.
#include <QAbstractEventDispatcher>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QThread>
#include <cstdlib>
#include <cstring>

#include "embedder_api.h"
#include "shell/entry_points.h"

namespace {

Q_LOGGING_CATEGORY(lcEmbedder, "brimsel.embedder", QtWarningMsg)

struct Engine {
  EmbedderLoopHook hook{};
  bool hooked = false;
  bool inHook = false;
};

// The Qt application made here when the launcher made none.
int ownArgc = 1;
char ownArgument0[] = "";
char* ownArgv[] = {ownArgument0, nullptr};

void* initialize(int, char**) {
  brimsel::prepareProcess();
  return new Engine;
}

void release(void* engine) { delete static_cast<Engine*>(engine); }

int initDefaults(EmbedderExecOptions* options, std::size_t size) {
  if (!options || size < sizeof(EmbedderExecOptions)) return -1;
  std::memset(options, 0, sizeof(EmbedderExecOptions));
  return 0;
}

void addPlugin(EmbedderPluginContextRecord*, const char* name) {
  qCDebug(lcEmbedder) << "plug-in" << name;
}

std::int32_t exec(void* handle, EmbedderExecOptions* options) {
  auto* engine = static_cast<Engine*>(handle);
  if (!QCoreApplication::instance()) new QGuiApplication(ownArgc, ownArgv);
  EmbedderPluginContextRecord context{sizeof(EmbedderPluginContextRecord), &addPlugin, nullptr};
  if (options->register_plugins) options->register_plugins(&context, options->register_user_data);

  if (engine->hooked) {
    QObject::connect(QAbstractEventDispatcher::instance(QThread::currentThread()),
                     &QAbstractEventDispatcher::aboutToBlock, [engine] {
                       // The hook processes events itself; it is not entered again from there.
                       if (engine->inHook || !engine->hooked) return;
                       engine->inHook = true;
                       engine->hook.callback(engine->hook.reserved);
                       engine->inHook = false;
                     });
  }
  brimsel::runMainEntry();
  if (std::getenv("BM_EMBEDDER_SHOW_COVER") && options->cover_entry_point &&
      options->cover_entry_library) {
    brimsel::runCoverEntry(QString::fromUtf8(options->cover_entry_point),
                           QString::fromUtf8(options->cover_entry_library));
  }
  return QGuiApplication::exec();
}

std::uint64_t addHook(void* handle, EmbedderLoopHook* hook) {
  auto* engine = static_cast<Engine*>(handle);
  engine->hook = *hook;
  engine->hooked = true;
  return 1;
}

void removeHook(void* handle, std::uint64_t) { static_cast<Engine*>(handle)->hooked = false; }

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t EmbedderGetProcAddresses(
    EmbedderApi* api, std::size_t size) {
  if (!api || size < sizeof(EmbedderApi)) return -1;
  api->reserved0 = nullptr;
  api->Initialize = &initialize;
  api->Release = &release;
  api->ExecOptionsInitDefault = &initDefaults;
  api->Exec = &exec;
  api->AddEventLoopHook = &addHook;
  api->RemoveEventLoopHook = &removeHook;
  return 0;
}
