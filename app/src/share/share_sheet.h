#pragma once

#include <QRect>
#include <QString>
#include <memory>

#include "base/result.h"

namespace brimsel {

// The system share sheet for one text, opened beside `origin` (the asking
// page's bounds on the screen). A refusal is a failed Result with the
// platform's own text; a text the sheet would not let out for its address's
// scheme fails with the code `kNotWebAddress`. UI thread.
inline const QString kNotWebAddress = QStringLiteral("not_web_address");

class TextShareSheet {
 public:
  virtual ~TextShareSheet() = default;
  virtual Result<void> shareText(const QString& text, const QRect& origin) = 0;
};

// The desktop has no share sheet: an address opens in the default browser.
class SystemTextShareSheet : public TextShareSheet {
 public:
  Result<void> shareText(const QString& text, const QRect& origin) override;
};

// The sheet the link pages use; the system's unless a test put its own.
std::shared_ptr<TextShareSheet> textShareSheet();
void setTextShareSheet(std::shared_ptr<TextShareSheet> sheet);

}  // namespace brimsel
