#pragma once
// The app layer's entry points, as the launcher's UI engine runs them: the
// process preparation before the Qt application exists, the main entry
// point and the cover entry point on the running application.
#include <QString>

namespace brimsel {

// Before the Qt application is created: the sign-in sheet's callback scheme
// and the web engine.
void prepareProcess();

// The app: the style, the QML types, the system's context and the start-up
// with the root screen. Needs the Qt application; the started app lives for
// the rest of the process.
void runMainEntry();

// The cover entry point named `name` of the library `library` ("auroraCover"
// of "package:brimsel/aurora_cover"): shows the cover in a window of its
// own. False for any other entry point.
bool runCoverEntry(const QString& name, const QString& library);

}  // namespace brimsel
