#pragma once

#include <QString>
#include <QTimeZone>

#include "core/envelope.h"

namespace brimsel {

class L;

// The line under a node's name in the Files page, the first rule that
// applies: the people it is shared with, its public links (each only for a
// list that is not empty), "Shortcut", a file's size and date, a folder's
// item count or "Folder".
QString metaLine(const L& l, const Json& node, const QTimeZone& zone = QTimeZone::systemTimeZone());

}  // namespace brimsel
