#pragma once

#include <QString>
#include <QStringList>

#include "core/envelope.h"

namespace brimsel {

// The title under which the instance is registered as a file provider, from
// its first storage map (null without one): "disk_title", else "title", else
// "Brimsel"; followed by " (<server>)" when another instance of the registry
// is titled alike and the server address is known.
QString providerTitle(const Json& firstStorage, const QStringList& otherInstanceTitles);

// One step of the change signal: the storages' change counters summed to
// `sum` after a poll. A signal goes to the file provider whenever the sum
// moved, except for its first rise from 0 while not signed in.
struct ChangeStep {
  qint64 changesSeen;
  bool signal;
};
ChangeStep changeStep(qint64 changesSeen, bool hasStatus, bool loggedIn, qint64 sum);

}  // namespace brimsel
