/*
 * Turns the machine's host name into a display name, substituting a fixed word when there is none.
 */
#include "version/device_name.h"

#include <limits.h>
#include <unistd.h>

#include "encoding/utf8.h"

namespace bm {

std::string device_name_from_host(const std::optional<std::string>& host) {
  if (!host) return "компьютер";
  return utf8_lossy(*host);
}

std::string system_device_name() {
  char buf[HOST_NAME_MAX + 2] = {};
  // One byte less than the zeroed buffer is offered, so even a truncated name ends in NUL.
  if (::gethostname(buf, sizeof buf - 1) != 0) return device_name_from_host(std::nullopt);
  return device_name_from_host(std::string(buf));
}

}  // namespace bm
