#include "share/share_sheet.h"

#include <QDesktopServices>
#include <QUrl>

#include "base/web_address.h"

namespace brimsel {

Result<void> SystemTextShareSheet::shareText(const QString& text, const QRect&) {
  const QUrl url(text, QUrl::StrictMode);
  // Only a web address leaves the app: a link from the server may name a
  // local file, a network share or the app's own scheme.
  if (!isWebAddress(url))
    return AppError::platform(QStringLiteral("not a web address"), kNotWebAddress);
  if (!QDesktopServices::openUrl(url))
    return AppError::platform(QStringLiteral("no application takes this text"));
  return {};
}

namespace {
std::shared_ptr<TextShareSheet>& current() {
  static std::shared_ptr<TextShareSheet> sheet = std::make_shared<SystemTextShareSheet>();
  return sheet;
}
}  // namespace

std::shared_ptr<TextShareSheet> textShareSheet() { return current(); }

void setTextShareSheet(std::shared_ptr<TextShareSheet> sheet) {
  current() = sheet ? std::move(sheet) : std::make_shared<SystemTextShareSheet>();
}

}  // namespace brimsel
