#pragma once
// The platform's application library.

class QGuiApplication;

namespace Aurora::Application {

// Creates the process's Qt application object, which the library keeps for
// the life of the process. `argc` and `argv` must outlive it.
QGuiApplication* application(int& argc, char** argv);

}  // namespace Aurora::Application
