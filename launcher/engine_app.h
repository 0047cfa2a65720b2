#pragma once
// The engine glue: owns the UI embedder library, its table of engine
// functions and the engine handle, and hooks Qt's event processing into the
// engine's loop. Everything runs on the process's main thread.
#include <cstdint>

#include "embedder_api.h"

namespace aurora {

class EngineApp {
 public:
  // Finds the bundle, loads the embedder, fills the table and creates the
  // engine. Returns only on success: every failure prints its "[crit]" line
  // and ends the process with status 1.
  EngineApp(int argc, char** argv);
  EngineApp(const EngineApp&) = delete;
  EngineApp& operator=(const EngineApp&) = delete;
  // Removes the loop hook, releases the engine and unloads the embedder.
  virtual ~EngineApp();

  // Called by the registration callback after the twelve plug-ins.
  virtual void OnRegisterPlugins(EmbedderPluginContext context);
  // Creates the Qt application with the given names and adds the loop hook.
  // `argc` and `argv` must outlive the application object.
  virtual void OnQtInit(int& argc, char** argv, const char* organization, const char* application);

  // Runs the app inside the engine and returns the result of `Exec`. An
  // empty `entryPoint` runs the engine's default main entry point.
  int exec(const char* entryPoint, EmbedderGuiType guiType, unsigned flags);

  // The last component of the first argument read as a path (the whole
  // argument without "/", empty when it ends with "/").
  static const char* ProgramName(const char* firstArgument);

 protected:
  EmbedderGetProcAddressesFn GetAuroraProcAddresses(const char* programName);

 private:
  void* engine_ = nullptr;
  EmbedderApi api_{};
  std::uint64_t loopHookId_ = 0;
  void* library_ = nullptr;
};

// Processes all pending Qt events once; the engine calls it from its loop.
int processQtEvents(void* userData);

// The registration callback handed to the engine through the run options.
void RegisterPluginsImpl(EmbedderPluginContext context, void* userData);

// Prints a start-up line to standard output and flushes it.
void startupMessage(const char* line);
// Prints a "[crit]" line and ends the process with status 1 at once.
[[noreturn]] void critical(const char* line);

}  // namespace aurora
