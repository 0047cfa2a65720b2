#pragma once

#include <QString>
#include <QStringList>

namespace brimsel {

// A text as a list row shows it: at most `maxChars` characters and
// `maxLines` lines; `cut` when some of it was left out (the shown part then
// ends with "…").
struct ShownText {
  QString text;
  bool cut = false;
};
ShownText cutText(const QString& text, int maxChars, int maxLines);

// The whole text in pieces of at most `maxChars` characters and `maxLines`
// lines, each piece ending at a line end where one comes within it, so that
// a view lays out one bounded piece at a time. Joined, the pieces give the
// text back; a character is never split between two.
QStringList textChunks(const QString& text, int maxChars, int maxLines);

}  // namespace brimsel
