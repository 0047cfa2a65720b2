#include "details/long_text.h"

namespace brimsel {
namespace {

// Where a piece starting at `from` ends: after at most `maxChars`
// characters and `maxLines` line ends, never between the halves of a
// surrogate pair.
qsizetype pieceEnd(const QString& text, qsizetype from, int maxChars, int maxLines) {
  const qsizetype limit = std::min<qsizetype>(text.size(), from + maxChars);
  int lines = 0;
  for (qsizetype i = from; i < limit; ++i) {
    if (text.at(i) == QLatin1Char('\n') && ++lines == maxLines) return i + 1;
  }
  qsizetype end = limit;
  if (end < text.size() && end > from && text.at(end - 1).isHighSurrogate()) --end;
  return end;
}

}  // namespace

ShownText cutText(const QString& text, int maxChars, int maxLines) {
  const qsizetype end = pieceEnd(text, 0, maxChars, maxLines);
  if (end >= text.size()) return {text, false};
  QString shown = text.left(end);
  while (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
  return {shown + QChar(0x2026), true};
}

QStringList textChunks(const QString& text, int maxChars, int maxLines) {
  QStringList chunks;
  qsizetype from = 0;
  while (from < text.size()) {
    qsizetype end = pieceEnd(text, from, maxChars, maxLines);
    // A piece cut in the middle of a line ends at the last line end in it,
    // when there is one.
    if (end < text.size() && text.at(end - 1) != QLatin1Char('\n')) {
      const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), end - 1);
      if (lineEnd >= from) end = lineEnd + 1;
    }
    chunks << text.mid(from, end - from);
    from = end;
  }
  return chunks;
}

}  // namespace brimsel
