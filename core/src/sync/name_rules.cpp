#include "sync/name_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cerrno>

#include "crypto/random.h"
#include "encoding/hex.h"
#include "sync/root_identity.h"

namespace bm::sync {

namespace {

// Whether `other`, a spelling of `made` that nobody made, leads to an entry
// of `dir`: the folder found `made` under it. Not judged by inode numbers,
// which a FUSE file system (exFAT through exfat-fuse) makes up per name.
bool same_file(int dir, const std::string& made, const std::string& other) {
  struct stat a {
  }, b{};
  if (::fstatat(dir, made.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return ::fstatat(dir, other.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0;
}

// Creates `name` in `dir`; false when it cannot.
bool make(int dir, const std::string& name) {
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

const icu::Normalizer2* nfc() {
  static const icu::Normalizer2* n = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* got = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? got : nullptr;
  }();
  return n;
}

constexpr std::string_view kProbeStem = ".brimsel-names-";

std::string text(const NameRules& r) {
  return std::string(r.case_sensitive ? "1" : "0") + "|" + (r.keeps_forms ? "1" : "0");
}

}  // namespace

bool is_probe_name(std::string_view name) {
  return name.starts_with(kProbeStem) && name.ends_with(".part");
}

std::optional<NameRules> probe_name_rules(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  uint8_t bytes[6] = {};
  (void)crypto::fill_random(bytes);
  // A name of the pair's own temporaries' shape (".part" at the end), which
  // a pass passes over should one ever see it.
  const std::string stem = std::string(kProbeStem) + hex_lower(bytes);
  const std::string upper = stem + "-Aa.part", lower = stem + "-aA.part";
  const std::string composed = stem + "-\xC3\xA9.part", decomposed = stem + "-e\xCC\x81.part";
  std::optional<NameRules> out;
  if (make(fd, upper)) {
    NameRules rules;
    rules.case_sensitive = !same_file(fd, upper, lower);
    if (make(fd, composed)) {
      rules.keeps_forms = !same_file(fd, composed, decomposed);
      ::unlinkat(fd, composed.c_str(), 0);
    }
    ::unlinkat(fd, upper.c_str(), 0);
    out = rules;
  }
  ::close(fd);
  return out;
}

NameRules name_rules_of(SyncDb& db, const std::filesystem::path& root, const LocalSeams* seams) {
  auto id = root_identity(root);
  if (!id) return {};
  const std::string prefix = id->text() + "|";
  if (auto stored = db.state(kStateNameRules); stored && stored->starts_with(prefix)) {
    std::string_view rest = std::string_view(*stored).substr(prefix.size());
    if (rest.size() == 3 && rest[1] == '|') return NameRules{rest[0] == '1', rest[2] == '1'};
  }
  std::optional<NameRules> found =
      seams != nullptr && seams->probe_names ? seams->probe_names(root) : probe_name_rules(root);
  if (!found) return {};
  (void)db.set_state(kStateNameRules, prefix + text(*found));
  return *found;
}

std::string name_key(std::string_view name, const NameRules& rules) {
  if (rules.case_sensitive && rules.keeps_forms) return std::string(name);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  if (!rules.keeps_forms && nfc() != nullptr) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString n = nfc()->normalize(u, status);
    if (U_SUCCESS(status)) u = n;
  }
  if (!rules.case_sensitive) u.foldCase();
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace bm::sync
