#pragma once

// The naming rules every drive operation shares: how a request path becomes
// its name components, when a name on the server is the one a component asks
// for, and the names the drive makes up itself (storage folders at the root,
// version entries below ".versions"). Pure computation; nothing here locks,
// waits or fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/file_version.h"
#include "api/node.h"
#include "api/storage.h"

namespace bm::drive {

// `text` in Unicode normalisation form C. Invalid UTF-8 is first replaced by
// U+FFFD (one replacement per maximal subpart). ASCII text is returned as it
// is without asking the normaliser.
std::string nfc(std::string_view text);

// The components of a decoded drive path below the drive prefix: a final "/"
// (of a path longer than one byte) dropped, split at runs of "/", "." and
// ".." dropped (not applied), each component made valid UTF-8 and then NFC.
// The root and the empty path give no components.
std::vector<std::string> path_components(std::string_view path);

// The same components as the request spelt them, not normalised: what an
// answer names the request's own path by, so that a client that sent a
// decomposed name finds its entry under that name.
std::vector<std::string> path_spelling(std::string_view path);

// Percent-decoding of a requested name: "%" followed by two hexadecimal
// digits becomes the byte they encode, every other byte stays. `replaced` is
// set when at least one escape was decoded.
std::string percent_decode(std::string_view text, bool& replaced);

// Whether the stored name (from the server, or one the drive made up) is the
// one the requested path component asks for: byte-equal; else equal in NFC;
// else, when the requested name holds "%" escapes that decode to valid UTF-8,
// the decoded text equals the stored name in NFC. Only the requested name is
// ever decoded, so the argument order matters.
bool names_match(std::string_view stored, std::string_view requested);

// Whether the stored name is the one a component of a drive path names. The
// WebDAV handler decoded the request path once already, so a component is
// taken as it stands: byte-equal, else equal in NFC. A "%41" left in it is
// part of the name (a file may be called "a%41.txt"), never an escape.
bool same_name(std::string_view stored, std::string_view component);

// The key under which names_match's rules 2 and 3 find a stored name: the
// NFC form of a requested name, and of its decoded form when it has one.
// A listing's name index maps nfc(stored name) to the first child of that
// name; looking up both keys of a component gives the first matching child.
struct RequestedKeys {
  std::string plain;                   // nfc(requested)
  std::optional<std::string> decoded;  // nfc(decoded requested), when rule 3 applies
};
RequestedKeys requested_keys(std::string_view requested);

// The folder names of the account's storages at the drive root, one per
// storage in list order: the title, or "{title} ({id})" for every storage
// whose title is byte-identical to another storage's title.
std::vector<std::string> storage_entry_names(const std::vector<api::Storage>& storages);

// The folder name of one storage among all the account's storages.
std::string storage_entry_name(const api::Storage& storage, const std::vector<api::Storage>& all);

// "v{number} {created_at as %Y-%m-%d %H-%M-%S in UTC} {node name}", the
// number 0 and the time empty when absent.
std::string version_entry_name(const api::Version& version, const api::Node& node);

}  // namespace bm::drive
