#pragma once

#include <QString>

#include "core/envelope.h"

namespace brimsel {

// Reading the reply of `notifications`.

// The elements of the reply's `items` that are maps, in reply order; absent
// or not a list gives none.
Json notificationItems(const Json& reply);
// The id of an item as text: a text as it is, a number as its decimal text,
// so 7 and "7" are one id.
QString notificationId(const Json& item);
// Whether the item is read (`read` is true).
bool notificationRead(const Json& item);
// The reply's `unread` truncated to a whole number when present and not
// null, else the number of items not read.
qint64 unreadCount(const Json& reply, const Json& items);

}  // namespace brimsel
