/*
 * Prepares the build's version and platform texts on first use and parses the version into
 * numbers. Both texts live in function-local statics, so the returned views stay valid and
 * initialization is thread-safe.
 */
#include "version/version.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "encoding/ascii_case.h"
#include "log/log.h"

namespace bm {
namespace {}  // namespace

std::string_view app_version() {
  static const std::string version = [] {
    std::string v = BM_VERSION_TEXT;
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
  }();
  return version;
}

std::string_view platform_string() {
  // The build names them "Linux_x86_64"; the report form is lower case with a blank.
  static const std::string text = [] {
    std::string s = ascii_lower(BM_PLATFORM_TEXT);
    // Only the first underscore becomes a blank: "linux_x86_64" turns into "linux x86_64", keeping
    // the one inside the processor name.
    auto sep = s.find('_');
    if (sep != std::string::npos) s[sep] = ' ';
    return s;
  }();
  return text;
}

SemVer parse_version() {
  SemVer v;
  int consumed = 0;
  std::string text(app_version());
  // %n stores how many characters were read, which exposes trailing text: "0.1.95" gives 6 of 6,
  // while "0.1.95b" gives 6 of 7 and aborts.
  if (std::sscanf(text.c_str(), "%u.%u.%u%n", &v.major, &v.minor, &v.patch, &consumed) != 3 ||
      static_cast<size_t>(consumed) != text.size()) {
    std::fprintf(stderr, "VERSION должен быть вида xx.yy.zz\n");
    std::abort();
  }
  return v;
}

}  // namespace bm
