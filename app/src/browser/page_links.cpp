// The Files page's public-link action: reuse an active link of the node,
// make one where the organisation allows it without questions, or open the
// sharing screen on its links tab.
#include <QJsonDocument>
#include <QPointer>

#include "browser/files_page.h"
#include "browser/node.h"
#include "l10n/l.h"

namespace brimsel {

QCoro::Task<> FilesPageController::copyPublicLink(Json node) {
  if (!browser_) co_return;
  QPointer<FilesPageController> self(this);
  FfiChannel channel = browser_->channel();
  Result<QuickLink> quick = co_await quickPublicLink(std::move(channel), node);
  if (!self || !shown() || !l_) co_return;
  if (!quick) {
    show(errorMessage(quick.error()));
    co_return;
  }
  if (quick.value().off) {
    show(l_->translate("LinkActions", "Public links are turned off for this item"));
    co_return;
  }
  if (quick.value().link) {
    const Json& link = *quick.value().link;
    const QString url = node::text(link, "url");
    if (!seams_.clipboard || !seams_.clipboard(url)) {
      show(errorMessage(AppError::platform(QStringLiteral("буфер обмена недоступен"))));
      co_return;
    }
    show(publicLinkMessage(*l_, link, quick.value().created));
    co_return;
  }
  emit shareRequested(
      QJsonDocument::fromJson(QByteArray::fromStdString(node.dump())).toVariant().toMap(),
      QStringLiteral("links"));
}

}  // namespace brimsel
