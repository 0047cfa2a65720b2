#pragma once

#include <QString>
#include <QVariantMap>
#include <vector>

namespace brimsel::testing {

// One screenshot of the sign-in and security screens: the scenario and
// replies the app starts on, the object that must exist before the picture,
// and what the test does first (see screens_test.cpp).
struct SigninScene {
  const char* name;
  const char* scenario;
  QVariantMap replies;
  const char* ready;
};

std::vector<SigninScene> signinScenes();

}  // namespace brimsel::testing
