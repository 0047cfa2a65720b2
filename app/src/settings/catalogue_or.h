#pragma once

#include <QPointer>

#include "l10n/default_catalogue.h"

namespace brimsel {

// The catalogue a page gave, else the default one.
inline const L& catalogueOr(const QPointer<L>& l) { return l ? *l : *defaultCatalogue(); }

}  // namespace brimsel
