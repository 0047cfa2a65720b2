#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "core/envelope.h"

namespace brimsel {

class L;

// One entry of an item's menu: the value that names its action, its icon,
// its label and whether it destroys something (drawn in the error colour).
struct MenuEntry {
  QString value;
  QString icon;
  QString label;
  bool destructive = false;
};

// What the item menu needs to know beyond the node, read when it opens.
struct ItemMenuContext {
  bool serverPlaces = false;          // the places came from the server
  bool canDecline = false;            // the first level of "Shared with me"
  bool offlinePair = false;           // the folder is kept on the device
  std::optional<QString> officeMode;  // "edit" or "view" when the editor is offered
};

// The entries of the item menu of `node`, in their order, each only where
// its condition holds. Items of external storages get their own short list.
std::vector<MenuEntry> itemEntries(const L& l, const Json& node, const ItemMenuContext& context);
// The trash menu: restore, and deleting for good only with the server's places.
std::vector<MenuEntry> trashEntries(const L& l, bool serverPlaces);
// The upload menu's entries and the sort menu's, in their order.
std::vector<MenuEntry> uploadEntries(const L& l);
std::vector<MenuEntry> sortEntries(const L& l);

// The delete dialog of a node: title, the text under it (empty for a server
// folder) and the confirming button.
struct DeleteDialog {
  QString title;
  QString text;
  QString button;
};
DeleteDialog deleteDialogOf(const L& l, const Json& node);

// An entry as a map for QML ({value, icon, label, destructive}).
QVariantMap entryMap(const MenuEntry& entry);
QVariantList entryMaps(const std::vector<MenuEntry>& entries);

// The answer of the name dialog: the text trimmed, or none when that is
// empty or unchanged.
std::optional<QString> nameAnswer(const QString& typed, const QString& initial);

}  // namespace brimsel
