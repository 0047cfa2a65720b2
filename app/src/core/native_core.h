#pragma once

#include <QByteArray>
#include <QString>
#include <string>

#include "base/result.h"

namespace brimsel {

// The bodies that run on a worker thread: they open the core library by path
// (an empty path means the path rule for the running executable), call one C
// function and give back the reply text. Nothing but texts goes in or out.
//
// A library that cannot be opened, or lacks one of bm_start, bm_call and
// bm_free, fails with ErrorKind::kLibrary before any buffer is made. Every
// reply pointer goes to bm_free exactly once. The library is never closed:
// the core's runtime and its started instances live until the process ends.
Result<std::string> nativeStart(const QString& libraryPath, const QString& root,
                                const QString& instance, const QString& masterKey);
Result<std::string> nativeCall(const QString& libraryPath, const QByteArray& request);

}  // namespace brimsel
