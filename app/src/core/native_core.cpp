#include "core/native_core.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <memory>

#include "core/library_path.h"

namespace brimsel {
namespace {

using StartFn = char* (*)(const char*, const char*, const char*);
using CallFn = char* (*)(const char*);
using FreeFn = void (*)(char*);

struct CoreLibrary {
  StartFn start = nullptr;
  CallFn call = nullptr;
  FreeFn free = nullptr;
};

Result<CoreLibrary> openLibrary(const QString& libraryPath) {
  const QString path = libraryPath.isEmpty()
                           ? auroraCoreLibraryPath(QCoreApplication::applicationFilePath())
                           : libraryPath;
  // Opening a loaded library again yields the same handle; it is never closed.
  void* handle = dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return AppError::library("библиотека ядра не открылась: " +
                             (why ? QString::fromUtf8(why) : path));
  }
  CoreLibrary lib;
  lib.start = reinterpret_cast<StartFn>(dlsym(handle, "bm_start"));
  lib.call = reinterpret_cast<CallFn>(dlsym(handle, "bm_call"));
  lib.free = reinterpret_cast<FreeFn>(dlsym(handle, "bm_free"));
  if (!lib.start || !lib.call || !lib.free) {
    return AppError::library("в библиотеке ядра нет bm_start, bm_call или bm_free: " + path);
  }
  return lib;
}

// Copies the reply and hands the pointer back to the library, once.
std::string takeReply(const CoreLibrary& lib, char* reply) {
  std::unique_ptr<char, FreeFn> owned(reply, lib.free);
  return owned ? std::string(owned.get()) : std::string();
}

}  // namespace

Result<std::string> nativeStart(const QString& libraryPath, const QString& root,
                                const QString& instance, const QString& masterKey) {
  Result<CoreLibrary> lib = openLibrary(libraryPath);
  if (!lib) return lib.error();
  // QByteArray owns each NUL-terminated buffer and frees it on every path.
  const QByteArray rootText = root.toUtf8();
  const QByteArray instanceText = instance.toUtf8();
  const QByteArray keyText = masterKey.toUtf8();
  return takeReply(lib.value(), lib.value().start(rootText.constData(), instanceText.constData(),
                                                  keyText.constData()));
}

Result<std::string> nativeCall(const QString& libraryPath, const QByteArray& request) {
  Result<CoreLibrary> lib = openLibrary(libraryPath);
  if (!lib) return lib.error();
  return takeReply(lib.value(), lib.value().call(request.constData()));
}

}  // namespace brimsel
