#pragma once

#include <QList>
#include <QString>

namespace brimsel {

// One block of the privacy text: a heading, a list item or a paragraph.
struct PrivacyBlock {
  enum class Kind { heading, item, paragraph };
  Kind kind;
  QString text;
  bool operator==(const PrivacyBlock&) const = default;
};

// The privacy text as blocks, one per line that is not blank (lines end at
// each line feed; a carriage return before it stays with the text). A line
// starting with "#" is a heading, shown without a leading run of "#" and the
// one blank after it; one starting with "- " is a list item without those two
// characters; any other line, leading blanks kept, is a paragraph.
QList<PrivacyBlock> privacyBlocks(const QString& text);

}  // namespace brimsel
