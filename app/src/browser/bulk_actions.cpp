/*
 * Converts bulk operations to and from their names, builds the message that follows one, and turns
 * a tag's colour text into a dot colour, falling back to grey when the text is not a colour.
 */
#include "browser/bulk_actions.h"

#include <QRegularExpression>

#include "browser/node.h"
#include "l10n/l.h"

namespace brimsel {

std::optional<BulkOp> bulkOpOf(const QString& name) {
  if (name == QLatin1String("copy")) return BulkOp::copy;
  if (name == QLatin1String("move")) return BulkOp::move;
  if (name == QLatin1String("tag")) return BulkOp::tag;
  if (name == QLatin1String("trash")) return BulkOp::trash;
  return std::nullopt;
}

QString bulkOpName(BulkOp op) {
  // Indexed by the enum's value, so the order must match the declaration of BulkOp; an operation
  // without an entry here would read past the end.
  static const char* const kNames[] = {"copy", "move", "tag", "trash"};
  return QString::fromLatin1(kNames[static_cast<int>(op)]);
}

QString bulkResult(const L& l, int ok, int failed, const QString& message) {
  if (failed == 0) return message;
  return l.translate("BulkActions", "Done: %1, failed: %2. Check your permissions for those items.")
      .arg(ok)
      .arg(failed);
}

QString bulkTagged(const L& l, const QString& name, int ok) {
  return l.translate("BulkActions", "Tag \"%1\" added to %n item(s)", nullptr, ok).arg(name);
}

QColor tagDotColor(const Json& tag) {
  static const QColor kGrey(0x9B, 0x9B, 0x9B);
  if (!node::find(tag, "color")) return kGrey;
  QString text = node::text(tag, "color");
  // One "#" is dropped: "#1E90FF" gives 0x1E90FF, while "##1E90FF" keeps a "#", fails the pattern
  // and gives grey.
  if (text.startsWith('#')) text.remove(0, 1);
  static const QRegularExpression kHex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
  if (!kHex.match(text).hasMatch()) return kGrey;
  bool ok = false;
  const uint rgb = text.toUInt(&ok, 16);
  if (!ok) return kGrey;
  return QColor::fromRgb(0xFF000000u | rgb);
}

}  // namespace brimsel
