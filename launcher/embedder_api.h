#pragma once
// The records that the launcher and the UI embedder library exchange. The
// embedder is loaded by path at start; these layouts are the whole contract
// with it, so each one is pinned to its size and offsets.
#include <cstddef>
#include <cstdint>

extern "C" {

// The embedder's plug-in registration context: each plug-in's registration
// function hands its name to `add_plugin`. The launcher only passes it on.
struct EmbedderPluginContextRecord {
  std::uint64_t size;
  void (*add_plugin)(EmbedderPluginContextRecord* context, const char* name);
  void* data;
};
using EmbedderPluginContext = EmbedderPluginContextRecord*;

// A 32-bit enumeration of the embedder; the launcher passes 0.
using EmbedderGuiType = std::int32_t;

using EmbedderRegisterPlugins = void (*)(EmbedderPluginContext context, void* user_data);
using EmbedderLoopCallback = int (*)(void* user_data);

// The run options passed to `Exec`.
struct EmbedderExecOptions {
  void* reserved0;           // left as the defaults filled it
  const char* entry_point;   // null: the engine's default main entry point
  EmbedderGuiType gui_type;  // 0
  std::uint32_t flags;       // 0
  EmbedderRegisterPlugins register_plugins;
  void* register_user_data;         // the EngineApp object
  void* entry_library;              // null with the default main entry point
  const char* cover_entry_point;    // "auroraCover"
  const char* cover_entry_library;  // "package:brimsel/aurora_cover"
};

// The hook that the engine's loop calls each time it is about to wait.
struct EmbedderLoopHook {
  std::uint64_t size;  // 32
  EmbedderLoopCallback callback;
  void* reserved;     // null
  void* application;  // the Qt application object
};

// The table of engine functions, filled by the embedder's entry point. Any
// entry may be null.
struct EmbedderApi {
  void* reserved0;
  void* (*Initialize)(int argc, char** argv);
  void (*Release)(void* engine);
  int (*ExecOptionsInitDefault)(EmbedderExecOptions* options, std::size_t size);
  std::int32_t (*Exec)(void* engine, EmbedderExecOptions* options);
  std::uint64_t (*AddEventLoopHook)(void* engine, EmbedderLoopHook* hook);
  void (*RemoveEventLoopHook)(void* engine, std::uint64_t id);
};

// The embedder's API-table entry point: fills `size` bytes of `api`,
// returns 0 on success.
using EmbedderGetProcAddressesFn = std::int32_t (*)(EmbedderApi* api, std::size_t size);
}

// The symbol of the entry point in the embedder library.
inline constexpr const char kEmbedderEntrySymbol[] = "EmbedderGetProcAddresses";

static_assert(sizeof(EmbedderApi) == 56);
static_assert(offsetof(EmbedderApi, Initialize) == 8);
static_assert(offsetof(EmbedderApi, RemoveEventLoopHook) == 48);
static_assert(sizeof(EmbedderExecOptions) == 64);
static_assert(offsetof(EmbedderExecOptions, entry_point) == 8);
static_assert(offsetof(EmbedderExecOptions, gui_type) == 16);
static_assert(offsetof(EmbedderExecOptions, flags) == 20);
static_assert(offsetof(EmbedderExecOptions, register_plugins) == 24);
static_assert(offsetof(EmbedderExecOptions, register_user_data) == 32);
static_assert(offsetof(EmbedderExecOptions, entry_library) == 40);
static_assert(offsetof(EmbedderExecOptions, cover_entry_point) == 48);
static_assert(offsetof(EmbedderExecOptions, cover_entry_library) == 56);
static_assert(sizeof(EmbedderLoopHook) == 32);
static_assert(offsetof(EmbedderLoopHook, callback) == 8);
static_assert(offsetof(EmbedderLoopHook, application) == 24);
