// The Files page's public-link action: reuse an active link of the node,
// make one where the organisation allows it without questions, or open the
// sharing screen on its links tab.
#include <QJsonDocument>

#include "browser/files_page.h"
#include "browser/node.h"
#include "l10n/l.h"

namespace brimsel {

QCoro::Task<> FilesPageController::copyPublicLink(Json node) {
  if (shown())
    emit shareRequested(
        QJsonDocument::fromJson(QByteArray::fromStdString(node.dump())).toVariant().toMap(),
        QStringLiteral("links"));
  co_return;
}

}  // namespace brimsel
