/*
 * Builds the menus of the file browser as lists of MenuEntry, the texts of the delete dialog and
 * the maps that QML reads. Each function works from its arguments alone and runs no action: an
 * entry's value only names one. itemEntries() sends external nodes to a list of their own and
 * otherwise tests node and context step by step, so the order of its push_back calls is the order
 * of the menu.
 */
#include "browser/item_actions.h"

#include "browser/node.h"
#include "l10n/l.h"

namespace brimsel {
namespace {

// Only the label is translated; value and icon stay fixed identifiers, so code can compare them in
// any language. The label arrives as a variable, which the translation extractor cannot follow,
// hence QT_TRANSLATE_NOOP around the literal at each call.
MenuEntry entry(const L& l, const char* value, const char* icon, const char* label,
                bool destructive = false) {
  return {QString::fromLatin1(value), QString::fromLatin1(icon), l.translate("ItemActions", label),
          destructive};
}

// "Send a copy", "Open in another app" and "Save to device": a file whose
// download is not refused.
void addPassingOut(const L& l, const Json& node, bool file, std::vector<MenuEntry>& out) {
  // Appends to the caller's list, so the position in the menu depends on the call: after
  // "copy_to_drive" for external files, after the editor entry for others.
  if (!file || !node::canNotFalse(node, "download")) return;
  out.push_back(entry(l, "share", "share", QT_TRANSLATE_NOOP("ItemActions", "Send a copy")));
  out.push_back(
      entry(l, "openin", "open_in_new", QT_TRANSLATE_NOOP("ItemActions", "Open in another app")));
  out.push_back(entry(l, "save", "save_alt", QT_TRANSLATE_NOOP("ItemActions", "Save to device")));
}

// Rename and delete ask canTrue() here, where itemEntries() asks canNotFalse(). The list can be
// empty: an external folder granted only "delete" gets that one entry, and without it none.
std::vector<MenuEntry> externalEntries(const L& l, const Json& node, bool file) {
  std::vector<MenuEntry> out;
  if (file && node::canTrue(node, "copy_to_drive"))
    out.push_back(entry(l, "copy_to_drive", "drive_folder_upload",
                        QT_TRANSLATE_NOOP("ItemActions", "Copy to My Drive")));
  addPassingOut(l, node, file, out);
  if (node::canTrue(node, "rename"))
    out.push_back(entry(l, "rename", "drive_file_rename_outline",
                        QT_TRANSLATE_NOOP("ItemActions", "Rename")));
  if (node::canTrue(node, "delete"))
    out.push_back(
        entry(l, "delete", "delete_outline", QT_TRANSLATE_NOOP("ItemActions", "Delete"), true));
  return out;
}

}  // namespace

std::vector<MenuEntry> itemEntries(const L& l, const Json& node, const ItemMenuContext& context) {
  const bool file = !node::isFolder(node);
  if (node::isExternal(node)) return externalEntries(l, node, file);
  const bool shortcut = node::isShortcut(node);
  std::vector<MenuEntry> out;
  if (context.serverPlaces && !shortcut) {
    // The value is "favorite" both ways; only icon and label show the present state, so the value
    // alone does not tell whether to add or remove.
    const bool favorite = node::isTrue(node, "favorite");
    out.push_back(favorite ? entry(l, "favorite", "star",
                                   QT_TRANSLATE_NOOP("ItemActions", "Remove from Favorites"))
                           : entry(l, "favorite", "star_border",
                                   QT_TRANSLATE_NOOP("ItemActions", "Add to Favorites")));
  }
  if (!file && !shortcut && node::canNotFalse(node, "read")) {
    out.push_back(context.offlinePair
                      ? entry(l, "keep", "cloud_off",
                              QT_TRANSLATE_NOOP("ItemActions", "Remove from this device"))
                      : entry(l, "keep", "download_for_offline",
                              QT_TRANSLATE_NOOP("ItemActions", "Sync to this device")));
  }
  if (node::canTrue(node, "share"))
    out.push_back(entry(l, "colleagues", "person_add", QT_TRANSLATE_NOOP("ItemActions", "Share")));
  if (node::canTrue(node, "public_link") && context.serverPlaces) {
    out.push_back(entry(l, "links", "link", QT_TRANSLATE_NOOP("ItemActions", "Public link")));
    out.push_back(
        entry(l, "copy_link", "add_link", QT_TRANSLATE_NOOP("ItemActions", "Copy public link")));
  }
  if (!shortcut)
    out.push_back(entry(l, "colleague_link", "badge",
                        QT_TRANSLATE_NOOP("ItemActions", "Copy link for colleagues")));
  // Shown only where "colleagues" above is not, as both test the same permission. With canDecline
  // set, a node with "share" gets Share and Remove my access; one without it gets Request access
  // from owner and Remove my access.
  if (context.canDecline && !node::canTrue(node, "share"))
    out.push_back(entry(l, "reshare", "group_add",
                        QT_TRANSLATE_NOOP("ItemActions", "Request access from owner")));
  if (context.canDecline)
    out.push_back(entry(l, "decline", "person_remove",
                        QT_TRANSLATE_NOOP("ItemActions", "Remove my access"), true));
  if (context.officeMode) {
    // Any mode other than "edit" gets the view-only label, so "view" is not tested by name.
    out.push_back(
        *context.officeMode == QLatin1String("edit")
            ? entry(l, "office", "edit_note", QT_TRANSLATE_NOOP("ItemActions", "Open in editor"))
            : entry(l, "office", "edit_note",
                    QT_TRANSLATE_NOOP("ItemActions", "Open in editor (view only)")));
  }
  addPassingOut(l, node, file, out);
  // There is no test for a file: folders can be copied and moved too, while shortcuts are left out
  // of both.
  if (!shortcut && node::canNotFalse(node, "read"))
    out.push_back(
        entry(l, "copy_to", "file_copy", QT_TRANSLATE_NOOP("ItemActions", "Copy to folder")));
  if (!shortcut && node::canNotFalse(node, "move"))
    out.push_back(
        entry(l, "move_to", "drive_file_move", QT_TRANSLATE_NOOP("ItemActions", "Move to folder")));
  if (node::canTrue(node, "create_shortcut"))
    out.push_back(
        entry(l, "shortcut", "shortcut", QT_TRANSLATE_NOOP("ItemActions", "Create shortcut…")));
  // The one entry without a condition, so this menu is never empty: a shortcut with everything
  // refused still has Info.
  out.push_back(entry(l, "info", "info", QT_TRANSLATE_NOOP("ItemActions", "Info")));
  if (node::canNotFalse(node, "rename"))
    out.push_back(entry(l, "rename", "drive_file_rename_outline",
                        QT_TRANSLATE_NOOP("ItemActions", "Rename")));
  if (node::canNotFalse(node, "delete")) {
    // The label tells that just the shortcut goes, in step with deleteDialogOf(); the value stays
    // "delete" for both.
    out.push_back(shortcut ? entry(l, "delete", "delete_outline",
                                   QT_TRANSLATE_NOOP("ItemActions", "Delete shortcut"), true)
                           : entry(l, "delete", "delete_outline",
                                   QT_TRANSLATE_NOOP("ItemActions", "Delete"), true));
  }
  return out;
}

std::vector<MenuEntry> trashEntries(const L& l, bool serverPlaces) {
  std::vector<MenuEntry> out{
      entry(l, "restore", "restore_from_trash", QT_TRANSLATE_NOOP("ItemActions", "Restore"))};
  // Restoring is offered in either case; without the server's places it is the only entry.
  if (serverPlaces)
    out.push_back(entry(l, "forever", "delete_forever",
                        QT_TRANSLATE_NOOP("ItemActions", "Delete permanently"), true));
  return out;
}

std::vector<MenuEntry> uploadEntries(const L& l) {
  return {entry(l, "files", "upload_file", QT_TRANSLATE_NOOP("ItemActions", "Choose files")),
          entry(l, "media", "photo_library", QT_TRANSLATE_NOOP("ItemActions", "Photos and videos")),
          entry(l, "camera", "photo_camera", QT_TRANSLATE_NOOP("ItemActions", "Take a photo")),
          entry(l, "folder", "create_new_folder", QT_TRANSLATE_NOOP("ItemActions", "New folder"))};
}

std::vector<MenuEntry> sortEntries(const L& l) {
  return {entry(l, "name", "sort_by_alpha", QT_TRANSLATE_NOOP("ItemActions", "By name")),
          entry(l, "date", "schedule", QT_TRANSLATE_NOOP("ItemActions", "By date")),
          entry(l, "size", "data_usage", QT_TRANSLATE_NOOP("ItemActions", "By size"))};
}

DeleteDialog deleteDialogOf(const L& l, const Json& node) {
  const QString name = node::nameOf(node);
  // Tested before the external and folder cases, because the promise that the target stays holds
  // for a shortcut of either kind.
  if (node::isShortcut(node)) {
    return {l.translate("ItemActions", "Delete shortcut \"%1\"?").arg(name),
            l.translate("ItemActions", "The file or folder itself stays where it is"),
            l.translate("ItemActions", "Delete shortcut")};
  }
  QString text;
  if (node::isExternal(node)) {
    text =
        l.translate("ItemActions", "External storage has no trash: deleted at once and for good");
  } else if (!node::isFolder(node)) {
    text = l.translate("ItemActions", "The file goes to the server trash");
  }
  // The name goes in after translation, so each language can place it where its sentence needs it.
  return {l.translate("ItemActions", "Delete \"%1\"?").arg(name), text,
          l.translate("ItemActions", "Delete")};
}

QVariantMap entryMap(const MenuEntry& entry) {
  return {{"value", entry.value},
          {"icon", entry.icon},
          {"label", entry.label},
          {"destructive", entry.destructive}};
}

QVariantList entryMaps(const std::vector<MenuEntry>& entries) {
  QVariantList out;
  for (const MenuEntry& entry : entries) out.append(entryMap(entry));
  return out;
}

std::optional<QString> nameAnswer(const QString& typed, const QString& initial) {
  const QString name = typed.trimmed();
  // The trimmed text is compared with the initial name as it stands. With initial "Plan", typing "
  // Plan " gives none and " Plan 2 " gives "Plan 2"; with an initial name that ends in a space,
  // leaving the text untouched gives the trimmed name, which counts as a change.
  if (name.isEmpty() || name == initial) return std::nullopt;
  return name;
}

}  // namespace brimsel
