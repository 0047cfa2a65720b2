#pragma once
// A test program with the web engine as the app starts it: the callback
// scheme registered before the application object, the engine's helpers
// started through the web-view child program (each command line noted in the
// file named by BM_TEST_STARTED) and run without their sandbox (it needs a
// user namespace, which root in a container lacks), the Material style, the
// app's QML types and the scheme's handler.
#include <QObject>

namespace brimsel::testing {

// Runs `test`'s slots as QTest::qExec does, inside such a program.
int runWithWebEngine(int argc, char** argv, QObject* (*makeTest)());

}  // namespace brimsel::testing
