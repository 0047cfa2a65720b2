#pragma once

#include <QString>

#include "l10n/l.h"
#include "servers/server_entry.h"

namespace brimsel {

// The title, else the address, else "New server".
QString serverName(const L& l, const ServerEntry& entry);
// The name with the address in brackets when the address differs from it.
QString serverLabel(const L& l, const ServerEntry& entry);
// The user and the address (when it differs from the title) joined by " · ";
// empty when neither is shown.
QString serverSubtitle(const ServerEntry& entry);

}  // namespace brimsel
