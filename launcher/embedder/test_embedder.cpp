// The test build of the UI embedder: records every call to the file named
// by BM_EMBEDDER_LOG, one line each, and misbehaves on request:
//   BM_EMBEDDER_NULL          entries left null (names, comma-separated)
//   BM_EMBEDDER_TABLE_STATUS  status of the entry point (the table is filled anyway)
//   BM_EMBEDDER_INIT_NULL=1   Initialize returns null
//   BM_EMBEDDER_EXEC_STATUS   result of Exec
//   BM_EMBEDDER_RUN_MS        how long Exec runs its loop (until SIGTERM when -1)
// Built without the entry point as a second library (BM_NO_ENTRY).
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "embedder_api.h"

namespace {

// Set by the SIGTERM handler and polled by the loop in exec, which is how a run with a negative
// duration ends.
std::atomic<bool> stopRequested{false};
EmbedderLoopHook hook{};
bool hooked = false;
// Only its address matters: it is the non-null engine handle that initialize gives out, so release
// has nothing to free.
int engineToken = 0;

// Opens, appends and closes for every line, so lines already written survive an abrupt end of the
// process and stay in call order. Without a log path, or when the file cannot be opened, the line
// is dropped.
void record(const std::string& line) {
  const char* path = std::getenv("BM_EMBEDDER_LOG");
  if (!path || !*path) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Both the list and the name are wrapped in commas so that only whole names match: "Exec" is found
// in ",Exec,Release," but not in ",ExecOptionsInitDefault,". A blank after a comma in the list
// would prevent a match.
bool nulled(const char* entry) {
  const std::string list = "," + env("BM_EMBEDDER_NULL") + ",";
  return list.find(std::string(",") + entry + ",") != std::string::npos;
}

// The quotes keep an empty string ('') distinguishable from a null pointer (null) in the log.
std::string text(const char* value) { return value ? std::string("'") + value + "'" : "null"; }
// Logs presence instead of the address, which could differ from run to run.
std::string pointer(const void* value) { return value ? "set" : "null"; }

void* initialize(int argc, char** argv) {
  std::string line = "Initialize argc=" + std::to_string(argc) + " argv=";
  for (int i = 0; i < argc; ++i) line += (i ? "|" : "") + std::string(argv[i]);
  line += " webview=" + env("QTWEBENGINEPROCESS_PATH");
  record(line);
  if (env("BM_EMBEDDER_INIT_NULL") == "1") return nullptr;
  return &engineToken;
}

void release(void* engine) { record("Release engine=" + pointer(engine)); }

// Fills the options with recognizable non-zero values, so that the line exec logs shows which
// fields the caller replaced and which it kept. A caller that sets gui_type and flags to 0 shows 0
// there, not 7 and 9, while an untouched reserved0 still reads "set".
int initDefaults(EmbedderExecOptions* options, std::size_t size) {
  record("ExecOptionsInitDefault size=" + std::to_string(size));
  // Static, because the options keep pointing at these markers after this function returns.
  static char marker0 = 0, marker40 = 0;
  std::memset(options, 0, size);
  options->reserved0 = &marker0;
  options->entry_library = &marker40;
  options->gui_type = 7;
  options->flags = 9;
  return 0;
}

void addPlugin(EmbedderPluginContextRecord*, const char* name) {
  record(std::string("plugin ") + name);
}

// Logs the Qt application's state and the options as received, runs the plug-in registration, then
// imitates an engine loop that calls the hook. The returned status comes from the environment,
// with 0 when the variable is unset.
std::int32_t exec(void* engine, EmbedderExecOptions* options) {
  QStringList arguments;
  if (QCoreApplication::instance()) arguments = QCoreApplication::arguments();
  record("Exec engine=" + pointer(engine) +
         " qt=" + (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? "gui" : "none") +
         " qt-args=" + std::to_string(arguments.size()) + ":[" +
         arguments.join(QLatin1Char('|')).toStdString() +
         "] org=" + QCoreApplication::organizationName().toStdString() +
         " app=" + QCoreApplication::applicationName().toStdString());
  record("options reserved0=" + pointer(options->reserved0) +
         " entry=" + text(options->entry_point) + " gui=" + std::to_string(options->gui_type) +
         " flags=" + std::to_string(options->flags) +
         " register=" + pointer(reinterpret_cast<void*>(options->register_plugins)) +
         " user=" + pointer(options->register_user_data) + " entry-library=" +
         pointer(options->entry_library) + " cover=" + text(options->cover_entry_point) +
         " cover-library=" + text(options->cover_entry_library));
  // The context lives on this stack frame, so it is valid only during the registration callback;
  // each name passed to add_plugin becomes one log line.
  EmbedderPluginContextRecord context{sizeof(EmbedderPluginContextRecord), &addPlugin, nullptr};
  if (options->register_plugins) options->register_plugins(&context, options->register_user_data);
  record("registered");

  // An unset variable reads as an empty text, which atol turns into 0.
  const long runMs = std::atol(env("BM_EMBEDDER_RUN_MS").c_str());
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(runMs);
  long calls = 0;
  // The body runs before the condition is tested, so an added hook is called at least once even
  // with a duration of 0. That case makes one pass without sleeping; 10 sleeps 2 ms per pass and
  // stops after about five passes; -1 ignores the clock and waits for SIGTERM.
  do {
    if (hooked && hook.callback) {
      hook.callback(hook.reserved);
      ++calls;
    }
    if (runMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  } while (!stopRequested && (runMs < 0 || std::chrono::steady_clock::now() < until));
  // Logs "some" or "none" because the exact number of passes depends on timing.
  record("loop hook-calls=" + std::string(calls > 0 ? "some" : "none"));
  return std::atoi(env("BM_EMBEDDER_EXEC_STATUS").c_str());
}

// Copies the record, since the caller's may be a local variable that is gone by the time the loop
// runs.
std::uint64_t addHook(void* engine, EmbedderLoopHook* given) {
  hook = *given;
  hooked = true;
  // The extra null test keeps a null application from counting as "qt" when no Qt application
  // exists, as both pointers would then be equal.
  record(
      "AddEventLoopHook engine=" + pointer(engine) + " size=" + std::to_string(given->size) +
      " callback=" + pointer(reinterpret_cast<void*>(given->callback)) +
      " reserved=" + pointer(given->reserved) + " app=" +
      (given->application == QCoreApplication::instance() && given->application ? "qt" : "other"));
  // A fixed non-zero id: the launcher treats 0 as no hook, and the same 7 should come back in the
  // RemoveEventLoopHook line.
  return 7;
}

void removeHook(void* engine, std::uint64_t id) {
  hooked = false;
  record("RemoveEventLoopHook engine=" + pointer(engine) + " id=" + std::to_string(id));
}

// Does nothing but store to an atomic flag; logging from here would call stdio, which is not
// allowed in a signal handler.
void onTerm(int) { stopRequested = true; }

}  // namespace

#ifndef BM_NO_ENTRY
extern "C" __attribute__((visibility("default"))) std::int32_t EmbedderGetProcAddresses(
    EmbedderApi* api, std::size_t size) {
  record("entry size=" + std::to_string(size));
  ::signal(SIGTERM, onTerm);
  api->reserved0 = nullptr;
  // Each entry can be withheld by name, which lets a run reach the caller's handling of that one
  // missing function.
  api->Initialize = nulled("Initialize") ? nullptr : &initialize;
  api->Release = nulled("Release") ? nullptr : &release;
  api->ExecOptionsInitDefault = nulled("ExecOptionsInitDefault") ? nullptr : &initDefaults;
  api->Exec = nulled("Exec") ? nullptr : &exec;
  api->AddEventLoopHook = nulled("AddEventLoopHook") ? nullptr : &addHook;
  api->RemoveEventLoopHook = nulled("RemoveEventLoopHook") ? nullptr : &removeHook;
  return std::atoi(env("BM_EMBEDDER_TABLE_STATUS").c_str());
}
#else
// Keeps the library's own functions referenced without the entry point.
extern "C" __attribute__((visibility("default"))) void EmbedderWithoutEntry() {
  (void)&initialize, (void)&release, (void)&initDefaults, (void)&exec, (void)&addHook,
      (void)&nulled, (void)&removeHook, (void)&onTerm;
}
#endif
