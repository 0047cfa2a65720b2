#pragma once

#include "l10n/l.h"

namespace brimsel {

// The Russian catalogue, made once, for a backend that no page gave a
// language (tests, and the first moments before the page binds it).
L* defaultCatalogue();

}  // namespace brimsel
