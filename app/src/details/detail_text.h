#pragma once

#include <QColor>
#include <QString>
#include <QTimeZone>
#include <vector>

#include "core/envelope.h"

namespace brimsel {

class L;

// What the detail pages (file information, tags, views, subscription,
// comments, notifications) show for raw values of the core's maps. Pure
// functions of their arguments.

// An ISO 8601 time (a time without zone counts as local) in `zone` as
// "DD.MM.YYYY HH:MM"; a value that is absent or does not parse gives "".
QString detailDateTime(const Json* value, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The same as "DD.MM HH:MM" (no year), for the notifications.
QString detailDayTime(const Json* value, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The colour of a tag or classification from its `color` text: the first "#"
// dropped, exactly six hexadecimal digits read as an opaque RGB colour;
// anything else is the grey 0xFF9B9B9B.
QColor tagColor(const Json* value);

// The maps of a reply's `items` (a value that is no map, or a missing list,
// gives none; entries that are no maps are dropped).
std::vector<Json> itemsOf(const Json& reply);
// The `id`s, as texts, of maps, in order.
QStringList idsOf(const std::vector<Json>& maps);
// Whether a list of maps holds one whose `id` reads `id`.
bool holdsId(const std::vector<Json>& maps, const QString& id);

// A number as a whole number (0 for anything else).
qint64 wholeNumber(const Json* value);

}  // namespace brimsel
