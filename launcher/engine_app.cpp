/*
 * Loads the embedder library from the application bundle, creates an engine through its function
 * table and runs the app in it. The constructor does the loading, exec then sets up Qt and the
 * loop hook before handing over to the engine, and the destructor undoes it in reverse. While the
 * engine runs it calls back into the two free functions at the end, one for pending Qt events and
 * one for plug-in registration. Start-up failures mostly go through critical, which does not
 * return, so later steps can rely on what earlier ones obtained.
 */
#include "engine_app.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generated_plugin_registrant.h"
#include "platform/appdir.h"
#include "platform/aurora_application.h"

namespace aurora {
namespace {

constexpr int kBundleDirectory = 16;
constexpr const char kEmbedderLibrary[] = "libaurora_embedder.so";

// True for a file or a directory, with symbolic links followed; an empty path, or one that cannot
// be examined, counts as missing.
bool exists(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// The Qt application keeps references to its argument count and vector for
// its whole life, longer than any call that creates it.
int qtArgc = 1;
// Qt is given one empty argument, while the process's real arguments go to the engine's
// Initialize.
char qtArgument0[] = "";
char* qtArgv[] = {qtArgument0, nullptr};

}  // namespace

void startupMessage(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void critical(const char* line) {
  startupMessage(line);
  // _Exit runs no destructors or exit handlers and need not flush stdio, so all output streams are
  // flushed here first.
  std::fflush(nullptr);
  std::_Exit(1);
}

const char* EngineApp::ProgramName(const char* firstArgument) {
  if (!firstArgument) return "";
  const char* slash = std::strrchr(firstArgument, '/');
  return slash ? slash + 1 : firstArgument;
}

// The table has to be filled before any entry is tested or called. Release is required up front,
// before an engine exists that would need it; the entries used only for running are checked later,
// in exec and OnQtInit.
EngineApp::EngineApp(int argc, char** argv) {
  const char* programName = ProgramName(argc > 0 ? argv[0] : nullptr);
  EmbedderGetProcAddressesFn entry = GetAuroraProcAddresses(programName);
  if (!entry) critical("[crit] couldn't load engine method: GetProcAddresses");
  if (entry(&api_, sizeof(api_)) != 0) critical("[crit] Cannot load api table");
  if (!api_.Initialize) critical("[crit] Function Initialize() is not exists.");
  if (!api_.Release) critical("[crit] Function Release() is not exists.");
  engine_ = api_.Initialize(argc, argv);
  if (!engine_) critical("[crit] Application is not created.");
}

// The order matters: the hook is removed while the engine still exists, and the library is
// unloaded last because the table's functions are code inside it.
EngineApp::~EngineApp() {
  if (engine_) {
    if (loopHookId_ != 0) {
      if (api_.RemoveEventLoopHook) api_.RemoveEventLoopHook(engine_, loopHookId_);
      loopHookId_ = 0;
    }
    if (api_.Release) api_.Release(engine_);
    engine_ = nullptr;
  }
  if (library_) {
    ::dlclose(library_);
    library_ = nullptr;
  }
}

// Prefers the directory the system names, if it exists. Otherwise the path is built from the
// program name: "demo" gives "/opt/app/demo/current/data". The library is then expected in "lib"
// below the bundle.
EmbedderGetProcAddressesFn EngineApp::GetAuroraProcAddresses(const char* programName) {
  std::string bundle;
  const char* given = appdir_get_path(kBundleDirectory);
  if (given && exists(given)) {
    bundle = given;
  } else {
    startupMessage("[warn] Appdir did not provide bundle directory, using fallback");
    bundle = std::string("/opt/app/") + programName;
    // With an empty program name the path already ends in a slash, so no second one is added.
    if (bundle.back() != '/') bundle += '/';
    bundle += "current/data";
    if (!exists(bundle)) critical("[crit] Couldn't find application bundle directory");
  }
  const std::string path = bundle + "/lib/" + kEmbedderLibrary;
  library_ = ::dlopen(path.c_str(), RTLD_NOW);
  if (!library_) critical("[crit] Could not load embedder library.");
  // A missing symbol gives null here, which the constructor checks.
  return reinterpret_cast<EmbedderGetProcAddressesFn>(::dlsym(library_, kEmbedderEntrySymbol));
}

void EngineApp::OnRegisterPlugins(EmbedderPluginContext) {}

void EngineApp::OnQtInit(int& argc, char** argv, const char* organization,
                         const char* application) {
  // Tested before the Qt application is created; without this entry neither the application nor
  // the names are set up, and exec still continues to the engine.
  if (!api_.AddEventLoopHook) {
    startupMessage("[error] Cannot init Qt event loop.");
    return;
  }
  QGuiApplication* app = Aurora::Application::application(argc, argv);
  QCoreApplication::setOrganizationName(QString::fromUtf8(organization));
  QCoreApplication::setApplicationName(QString::fromUtf8(application));
  // The record is a local, so the embedder must copy it during the call. The id returned is kept
  // for the destructor, where 0 means there is nothing to remove.
  EmbedderLoopHook hook{sizeof(EmbedderLoopHook), &processQtEvents, nullptr, app};
  loopHookId_ = api_.AddEventLoopHook(engine_, &hook);
}

int EngineApp::exec(const char* entryPoint, EmbedderGuiType guiType, unsigned flags) {
  if (!api_.Exec) critical("[crit] Function Exec() is not exists.");
  if (!api_.ExecOptionsInitDefault) {
    critical("[crit] Function ExecOptionsInitDefault() is not exists.");
  }
  OnQtInit(qtArgc, qtArgv, "ru.hesparo", "brimsel");

  EmbedderExecOptions options;
  std::memset(&options, 0, sizeof(options));
  // The embedder's defaults come first and the launcher's values are written over them; in the
  // other order they would be lost. reserved0 is left as the defaults set it.
  api_.ExecOptionsInitDefault(&options, sizeof(options));
  const bool defaultEntry = !entryPoint || entryPoint[0] == '\0';
  options.entry_point = defaultEntry ? nullptr : entryPoint;
  // With a named entry point the library stays whatever the defaults chose.
  if (defaultEntry) options.entry_library = nullptr;
  options.gui_type = guiType;
  options.flags = flags;
  options.register_plugins = &RegisterPluginsImpl;
  // Comes back as `userData` in RegisterPluginsImpl, so this object must outlive the run.
  options.register_user_data = this;
  options.cover_entry_point = "auroraCover";
  options.cover_entry_library = "package:brimsel/aurora_cover";
  return api_.Exec(engine_, &options);
}

int processQtEvents(void*) {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return 1;
}

// A plain function, because the engine takes a C function pointer; it finds the object again
// through `userData`. The generated plug-ins are registered first, then the virtual call lets a
// subclass add its own.
void RegisterPluginsImpl(EmbedderPluginContext context, void* userData) {
  RegisterGeneratedPlugins(context);
  if (userData) static_cast<EngineApp*>(userData)->OnRegisterPlugins(context);
}

}  // namespace aurora
