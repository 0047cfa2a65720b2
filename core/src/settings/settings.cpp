#include "settings/settings.h"

#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <random>

#include "service/atomic_file.h"
#include "service/data_dir.h"

namespace bm {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "settings.json";

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when the bytes
// there do not start a well-formed sequence.
size_t utf8_sequence(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char c = p[i];
  if (c < 0x80) return 1;
  size_t len;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i + k] & 0x3F);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  return len;
}

// The number of bytes at s[i] that begin a well-formed sequence without
// completing one (at least 1): such a run becomes one U+FFFD.
size_t ill_formed_run(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  unsigned char c = p[i];
  size_t len = c >= 0xC2 && c <= 0xDF   ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
  if (len == 0) return 1;
  size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    unsigned char b = p[i + k];
    unsigned char lo = 0x80, hi = 0xBF;
    if (k == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (b < lo || b > hi) break;
  }
  return k;
}

// Replaces each ill-formed part with U+FFFD (the maximal-subpart practice).
std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = utf8_sequence(s, i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += ill_formed_run(s, i);
    } else {
      out.append(s.data() + i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace

std::string default_volume_name() { return "Brimsel"; }

bool is_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = utf8_sequence(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

Result<Settings> Settings::load(std::string_view instance, const fs::path& data_dir) {
  fs::path file = data_dir / kFileName;
  auto text = read_file_if_exists(file);
  if (!text) return std::move(text).error();
  Settings out = defaults();
  if (text->has_value()) {
    json::Error err;
    if (!json::from_text(**text, out, err)) {
      return CoreError::message("настройки " + file.string() +
                                " не разобрались: " + err.describe());
    }
  }
  out.instance = std::string(instance);
  return out;
}

Result<std::string> Settings::to_file_text() const {
  bool paths_ok = (!mount_point || is_utf8(*mount_point)) &&
                  (!file_provider_path || is_utf8(*file_provider_path));
  for (const PairConfig& p : pairs) paths_ok = paths_ok && is_utf8(p.local_path);
  if (!paths_ok) return CoreError::message("path contains invalid UTF-8 characters");
  return json::to_pretty_text(*this);
}

Status Settings::save(const fs::path& data_dir) const {
  if (Status dirs = create_data_dirs(data_dir); !dirs) return dirs;
  auto text = to_file_text();
  if (!text) return std::move(text).error();
  fs::path file = data_dir / kFileName;
  return replace_file(file, temp_sibling(file), *text);
}

std::optional<PairConfig> Settings::pair(std::string_view id) const {
  for (const PairConfig& p : pairs) {
    if (p.id == id) return p;
  }
  return std::nullopt;
}

std::string install_id(Settings& settings) {
  if (!settings.install_id) {
    std::array<unsigned char, 16> b{};
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
      // The system's generator stands in if the library's cannot be seeded.
      std::random_device rd;
      for (auto& x : b) x = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (size_t i = 0; i < b.size(); ++i) {
      if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
      id += kHex[b[i] >> 4];
      id += kHex[b[i] & 0xF];
    }
    settings.install_id = std::move(id);
  }
  return *settings.install_id;
}

std::optional<std::string> host_name_text() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return utf8_lossy(std::string_view(buf));
}

std::string device_name(const Settings& settings) {
  if (settings.device_name) return *settings.device_name;
  if (auto host = host_name_text()) return *host;
  return "компьютер";
}

}  // namespace bm
