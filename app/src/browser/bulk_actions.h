#pragma once

#include <QColor>
#include <QString>
#include <optional>

#include "core/envelope.h"

namespace brimsel {

class L;

// The operations of selection mode, in the bar's order.
enum class BulkOp { copy, move, tag, trash };
std::optional<BulkOp> bulkOpOf(const QString& name);  // "copy", "move", "tag", "trash"
QString bulkOpName(BulkOp op);

// The message after a bulk operation: `message` when nothing failed, else
// the count of done and failed items (the operation's own message is then
// not shown).
QString bulkResult(const L& l, int ok, int failed, const QString& message);
// "Tag \"<name>\" added to <ok> item(s)", by the language's plural rules.
QString bulkTagged(const L& l, const QString& name, int ok);
// The dot of a tag's colour: six hexadecimal digits, with or without one
// leading "#", give that colour, fully opaque; anything else grey.
QColor tagDotColor(const Json& tag);

}  // namespace brimsel
