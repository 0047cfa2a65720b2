#pragma once

// The drive's names: a label that is safe as the name of a mounted volume,
// the label an organisation's branding gives, and the drive's title. Pure
// computation over texts and the settings.

#include <optional>
#include <string>
#include <string_view>

#include "api/branding.h"
#include "settings/settings.h"

namespace bm::drive {

// The product's name: the default volume name and the title of a drive that
// has nothing better.
inline constexpr std::string_view kProductName = "Brimsel";

// A label safe as a volume name, or none when nothing is left: the control
// characters (U+0000 to U+001F, U+007F to U+009F) and `"` `$` `/` `:` `[` `\`
// `]` `{` `}` become blanks, runs of white space become one blank, at most 40
// characters are kept and the ends are trimmed. Invalid UTF-8 is replaced by
// U+FFFD first; every other character stays.
std::optional<std::string> sanitize_volume_label(std::string_view text);

// The label of a branding: its short title made safe, else its title made
// safe, else none.
std::optional<std::string> storage_display_name(const api::Branding& branding);

// The drive's volume title, by the first rule that applies: `volume_name`
// unchanged when it is not byte for byte the product name; the product name
// without storages; the first storage's branding label; the product name for
// the settings' instance "" or "default"; else "{product} {host of the first storage's
// server}" made safe (the whole server text when it has no host), falling
// back to the product name.
std::string disk_title(const Settings& settings);

}  // namespace bm::drive
