#pragma once

// The manifest of one storage's offline copies of favourites:
// "manifest.json" in the storage's favourites folder, a JSON array with one
// object per copy, indented by two spaces, the keys in the order of Entry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "json/record.h"

namespace bm::favorites {

struct Entry {
  std::string id;
  std::string name;  // as the server gave it
  std::string etag;  // at the time of the copy
  std::optional<std::string> sha256;
  std::optional<uint64_t> size;
  std::optional<std::string> modified_at;  // RFC 3339 in UTC, "+00:00"
  std::optional<std::string> mime;
  std::string file;  // the copy's path in the folder: "{id}/{name}", both safe_file_name

  bool operator==(const Entry&) const = default;
};

// A name safe for the local file system: control characters and " * / : <
// > ? \ | become "_", white space at both ends goes, and an empty name, "."
// or ".." becomes "file". Pure.
std::string safe_file_name(std::string_view text);

// Whether an entry's `file` names a copy inside the folder: exactly two
// components, neither empty, "." nor "..", no "\" anywhere. A manifest is a
// file on the device that anything may have edited; an entry that fails
// this is never joined to the folder (not listed, not kept, not deleted).
bool safe_entry_file(std::string_view file);

// The entries of the folder's manifest; none when the file is missing,
// unreadable, or not a valid manifest (a missing required key, a key twice
// in one object, anything else wrong). Unknown keys are skipped. Never
// fails, logs nothing. Blocking.
std::vector<Entry> read_favorites_manifest(const std::filesystem::path& folder);

// The manifest's text: "[]" when empty.
std::string manifest_text(const std::vector<Entry>& entries);

// Writes the manifest to "manifest.json.part" and renames it over
// "manifest.json"; an input/output error when either fails. Blocking.
Status write_favorites_manifest(const std::filesystem::path& folder,
                                const std::vector<Entry>& entries);

}  // namespace bm::favorites

template <>
struct bm::json::Record<bm::favorites::Entry> {
  using T = bm::favorites::Entry;
  static constexpr std::string_view type_name = "Entry";
  static constexpr auto fields =
      std::make_tuple(required("id", &T::id), required("name", &T::name),
                      required("etag", &T::etag), optional("sha256", &T::sha256).null_when_unset(),
                      optional("size", &T::size).null_when_unset(),
                      optional("modified_at", &T::modified_at).null_when_unset(),
                      optional("mime", &T::mime).null_when_unset(), required("file", &T::file));
};
