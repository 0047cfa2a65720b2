/*
 * Holds the current policy behind one shared mutex and answers yes/no and limit questions from it.
 * set() prepares the folded upload rules first and then swaps them in together with the policy, so
 * the three members change under a single exclusive lock. Questions take the shared lock, and
 * those that build on another question release it before asking. An absent policy or field gives
 * the permissive answer or a default.
 */
#include "policy/policy_store.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <limits>
#include <mutex>

#include "encoding/ascii_case.h"

namespace bm {

namespace {

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "..tar.gz" becomes "tar.gz"; an entry made only of dots becomes empty.
std::string_view strip_leading_dots(std::string_view s) {
  size_t i = s.find_first_not_of('.');
  return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result independent of the user's language: under Turkish rules "I"
  // would become a dotless "ı" and stop matching entries written with "i".
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::optional<api::Policy> PolicyStore::get() const {
  std::shared_lock g(mutex_);
  return policy_;
}

// Folding runs before the exclusive lock, so readers wait only for the swaps. The local lists
// receive the old entries and free them on return, after the lock is gone.
void PolicyStore::set(std::optional<api::Policy> policy) {
  std::vector<std::string> names;
  std::vector<std::string> suffixes;
  if (policy && policy->upload) {
    for (const std::string& n : policy->upload->forbidden_names) names.push_back(unicode_lower(n));
    for (const std::string& e : policy->upload->forbidden_extensions) {
      std::string ext = unicode_lower(strip_leading_dots(e));
      // The dot is part of the suffix, so "exe" blocks "a.exe" but not "myexe". An empty entry
      // would turn into "." and block names that merely end in a dot.
      if (!ext.empty()) suffixes.push_back("." + ext);
    }
  }
  std::optional<api::Policy> old;
  {
    std::unique_lock g(mutex_);
    old = std::exchange(policy_, std::move(policy));
    lower_names_.swap(names);
    lower_suffixes_.swap(suffixes);
  }
  // The old policy is dropped here, outside the lock.
}

bool PolicyStore::files_blocked() const {
  std::shared_lock g(mutex_);
  return policy_ && policy_->device_compliance &&
         policy_->device_compliance->files_blocked.value_or(false);
}

bool PolicyStore::sync_allowed() const {
  {
    // The block ends this shared lock before files_blocked() takes its own; std::shared_mutex must
    // not be locked again by a thread that already holds it.
    std::shared_lock g(mutex_);
    if (!policy_) return true;
    // Compared with false instead of negated: an empty optional is not equal to false, so an
    // absent field permits.
    if (policy_->sync_allowed == false) return false;
    if (policy_->sync_mode && *policy_->sync_mode == "none") return false;
  }
  return !files_blocked();
}

bool PolicyStore::mount_allowed() const {
  std::shared_lock g(mutex_);
  return !policy_ || policy_->mount_allowed != false;
}

bool PolicyStore::offline_allowed() const {
  {
    std::shared_lock g(mutex_);
    if (policy_ && policy_->offline_allowed == false) return false;
  }
  return !files_blocked();
}

bool PolicyStore::mcp_allowed() const {
  std::shared_lock g(mutex_);
  return !policy_ || policy_->mcp_allowed != false;
}

bool PolicyStore::wipe_requested() const {
  std::shared_lock g(mutex_);
  return policy_ && policy_->wipe == true;
}

bool PolicyStore::write_allowed() const {
  // sync_mode() locks and unlocks by itself, so it has to be called before the lock below is
  // taken.
  if (sync_mode() != "both") return false;
  std::shared_lock g(mutex_);
  if (!policy_ || !policy_->conditional_access || !policy_->conditional_access->mode) return true;
  const std::string& mode = *policy_->conditional_access->mode;
  return mode != "deny" && mode != "read_only";
}

std::string PolicyStore::sync_mode() const {
  std::shared_lock g(mutex_);
  if (policy_ && policy_->sync_mode) return *policy_->sync_mode;
  return "both";
}

uint64_t PolicyStore::mass_delete_threshold() const {
  std::shared_lock g(mutex_);
  return policy_ ? policy_->mass_delete_threshold.value_or(100) : 100;
}

std::optional<uint64_t> PolicyStore::offline_grace_s() const {
  std::shared_lock g(mutex_);
  return policy_ ? policy_->offline_grace_s : std::nullopt;
}

uint64_t PolicyStore::cache_limit_bytes(uint64_t cache_limit_mb) const {
  uint64_t mb = cache_limit_mb;
  {
    std::shared_lock g(mutex_);
    if (policy_ && policy_->max_cache_mb && *policy_->max_cache_mb < mb)
      mb = *policy_->max_cache_mb;
  }
  // The largest count whose shift by 20 bits still fits: 2^44 MiB would be 2^64 bytes and wrap to
  // 0. An ordinary limit of 512 gives 536870912 bytes.
  constexpr uint64_t kMaxMb = (uint64_t{1} << 44) - 1;
  if (mb > kMaxMb) return std::numeric_limits<uint64_t>::max();
  return mb << 20;
}

bool PolicyStore::name_blocked(std::string_view name) const {
  {
    std::shared_lock g(mutex_);
    if (!policy_ || !policy_->upload) return false;
  }
  // The name is folded outside the lock; the folded entries were made by set().
  std::string lower = unicode_lower(name);
  // If set() ran since the first lock, the name is checked against the new lists.
  std::shared_lock g(mutex_);
  for (const std::string& n : lower_names_) {
    if (n == lower) return true;
  }
  for (const std::string& s : lower_suffixes_) {
    if (ends_with(lower, s)) return true;
  }
  return false;
}

// Reads the policy's own entries, since the folded lists have lost the letter case.
std::vector<std::string> PolicyStore::blocked_extension_globs() const {
  std::shared_lock g(mutex_);
  std::vector<std::string> out;
  if (!policy_ || !policy_->upload) return out;
  for (const std::string& e : policy_->upload->forbidden_extensions) {
    out.push_back("*." + std::string(strip_leading_dots(e)));
  }
  for (const std::string& n : policy_->upload->forbidden_names) out.push_back(n);
  return out;
}

}  // namespace bm
