#pragma once

#include <string>
#include <string_view>

namespace bm {

// The version of the server API contract this core is built for.
inline constexpr std::string_view kContractVersion = "1.27.0";

// The update server's folder that a build uses when the settings name none.
inline constexpr std::string_view kUpdateServerUrl = "https://updates.hesparo.ru/brimsel/";

// The version text of this build, "0.1.95".
std::string_view app_version();

// The operating system and processor of this build, "linux x86_64".
std::string_view platform_string();

struct SemVer {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  auto operator<=>(const SemVer&) const = default;
};

// The build's version as major.minor.patch. A build whose version text is not
// of that form stops with "VERSION должен быть вида xx.yy.zz".
SemVer parse_version();

}  // namespace bm
