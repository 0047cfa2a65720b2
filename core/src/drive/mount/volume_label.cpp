/*
 * Turns free text into a name fit for a volume and chooses the title of the drive. Branding and
 * server texts go through sanitize_volume_label, and its empty result is what sends
 * storage_display_name and disk_title on to their next candidate. A volume_name that differs from
 * the product name is returned without this cleaning.
 */
#include "drive/mount/volume_label.h"

#include <boost/url/parse.hpp>
#include <cstdint>

#include "encoding/text_trim.h"
#include "encoding/utf8.h"

namespace bm::drive {
namespace {

constexpr size_t kMaxLabelChars = 40;

bool replaced_by_blank(uint32_t cp) {
  if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case '"':
    case '$':
    case '/':
    case ':':
    case '[':
    case '\\':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// parse_uri requires a scheme, so a bare host name is returned as the whole text.
std::string server_host(const std::string& server) {
  auto parsed = boost::urls::parse_uri(server);
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) return server;
  return parsed->host();
}

}  // namespace

std::optional<std::string> sanitize_volume_label(std::string_view raw) {
  const std::string text = utf8_lossy(raw);
  // Steps 1 and 2 at once: blanks for the refused characters, then the
  // pieces between white space joined by one blank, counting characters.
  std::string out;
  size_t chars = 0;
  bool pending_blank = false;
  // i counts bytes and chars counts characters, so the limit does not cut a character in half. The
  // text "  A: B" becomes "A B" with chars at 3.
  for (size_t i = 0; i < text.size() && chars < kMaxLabelChars;) {
    auto [cp, len] = utf8_scalar_at(text, i);
    if (replaced_by_blank(cp) || is_unicode_space(cp)) {
      // A blank is only noted here and written before the next kept character, so leading and
      // trailing blanks are not written.
      pending_blank = !out.empty();
    } else {
      if (pending_blank) {
        out += ' ';
        ++chars;
        pending_blank = false;
        // A blank that takes the 40th place leaves no room for what follows; the trim below
        // removes it and 39 characters remain.
        if (chars == kMaxLabelChars) break;
      }
      out.append(text, i, len);
      ++chars;
    }
    i += len;
  }
  std::string trimmed = trim_unicode(out);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> storage_display_name(const api::Branding& branding) {
  if (branding.short_title) {
    // A short title of nothing but refused characters, such as "::", falls through to the title.
    if (auto label = sanitize_volume_label(*branding.short_title)) return label;
  }
  if (branding.title) return sanitize_volume_label(*branding.title);
  return std::nullopt;
}

std::string disk_title(const Settings& settings) {
  if (settings.volume_name != kProductName) return settings.volume_name;
  if (settings.storages.empty()) return std::string(kProductName);
  const StorageConfig& first = settings.storages.front();
  if (first.branding) {
    if (auto label = storage_display_name(*first.branding)) return *label;
  }
  if (settings.instance.empty() || settings.instance == "default") return std::string(kProductName);
  auto label = sanitize_volume_label(std::string(kProductName) + " " + server_host(first.server));
  return label ? *label : std::string(kProductName);
}

}  // namespace bm::drive
