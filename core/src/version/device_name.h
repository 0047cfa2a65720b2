#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "encoding/utf8.h"

namespace bm {

// The device name that the system gives: the host name, with every byte
// sequence that is not UTF-8 replaced by U+FFFD, or "компьютер" when the host
// name cannot be read. Never fails.
std::string system_device_name();

// The same rule for a host name already read (absent: it could not be read).
std::string device_name_from_host(const std::optional<std::string>& host);

}  // namespace bm
