#pragma once

#include <QString>

namespace brimsel {

// The core library's file on the device, given the absolute path of the running
// executable: an executable in /usr/bin finds it under /usr/share/<its name>/lib,
// any other one under "<its folder's parent>/data/lib".
QString auroraCoreLibraryPath(const QString& executable);

}  // namespace brimsel
