/*
 * Turns the privacy text into a flat list of typed blocks in one pass, line by line, with no state
 * kept between lines.
 */
#include "settings/privacy_text.h"

#include <QRegularExpression>

namespace brimsel {

QList<PrivacyBlock> privacyBlocks(const QString& text) {
  static const QRegularExpression marks(QStringLiteral("^#+ "));
  QList<PrivacyBlock> blocks;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    if (line.trimmed().isEmpty()) continue;
    if (line.startsWith(QLatin1Char('#'))) {
      // "## Data" becomes "Data", while "#tag" has no blank after its mark and stays whole.
      blocks.append({PrivacyBlock::Kind::heading, QString(line).remove(marks)});
    } else if (line.startsWith(QLatin1String("- "))) {
      blocks.append({PrivacyBlock::Kind::item, line.mid(2)});
    } else {
      blocks.append({PrivacyBlock::Kind::paragraph, line});
    }
  }
  return blocks;
}

}  // namespace brimsel
