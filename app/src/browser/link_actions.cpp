/*
 * Gets a link to a file or folder, for colleagues or for the public, through calls on an
 * FfiChannel. copyColleagueLink() asks for the node, picks an address, copies it and returns the
 * message to show, failures included. quickPublicLink() copies nothing and returns data instead: a
 * link, or a flag that links are off or that a dialog is needed. publicLinkMessage() words the
 * success of such a link.
 */
#include "browser/link_actions.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>

#include "browser/node.h"
#include "l10n/l.h"
#include "share/share_controller.h"

namespace brimsel {
namespace {

// Without a catalogue the English source text is shown.
QString linkText(const L* l, const char* text) {
  return l ? l->translate("LinkActions", text) : QString::fromUtf8(text);
}

QString errorText(const L* l, const QString& error) {
  return (l ? l->translate("FilesPage", "Error: %1") : QStringLiteral("Error: %1")).arg(error);
}

// The value of `key` that is present and not null, in `first` then `second`.
const Json* firstPresent(const Json& first, const Json& second, const char* key) {
  if (const Json* value = node::find(first, key)) return value;
  return node::find(second, key);
}

}  // namespace

Clipboard systemClipboard() {
  return [](const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(text);
    return true;
  };
}

QCoro::Task<QString> copyColleagueLink(FfiChannel channel, Json node, Clipboard clipboard,
                                       const L* l) {
  // The catalogue may be destroyed while the call is awaited. The QPointer then turns null, l is
  // read back from it, and the texts fall back to English.
  QPointer<const L> catalogue(l);
  Params params = Params::object();
  params["node_id"] = node::idOf(node).toStdString();
  Result<Json> reply = co_await channel.call(QStringLiteral("node_info"), std::move(params));
  l = catalogue.data();
  if (!reply) co_return errorText(l, reply.error().text());
  // The listing's own colleague address wins over a fresh web address.
  const Json* address = node::find(reply.value(), "colleague_url");
  // With only web_url in the reply and colleague_url in the node, the node's address is used. The
  // pointer refers into reply or node, which both live until the coroutine ends.
  if (!address) address = node::find(node, "colleague_url");
  if (!address) address = firstPresent(reply.value(), node, "web_url");
  if (!address || (address->is_string() && address->get<std::string>().empty()))
    co_return linkText(
        l, QT_TRANSLATE_NOOP("LinkActions", "The server did not send a link for colleagues"));
  if (!address->is_string()) co_return errorText(l, QStringLiteral("адрес ссылки не текст"));
  if (!clipboard || !clipboard(QString::fromStdString(address->get<std::string>())))
    co_return errorText(l, QStringLiteral("буфер обмена недоступен"));
  co_return linkText(l, QT_TRANSLATE_NOOP("LinkActions", "Link for colleagues copied"));
}

// Takes the first usable link in the reply's order. Of an expired one, one with status "pending"
// and one with a url but no status, the third is returned, since a missing status counts as
// active.
std::optional<Json> activeLinkOf(const Json& linksReply) {
  const Json* items = node::find(linksReply, "items");
  if (!items || !items->is_array()) return std::nullopt;
  for (const Json& link : *items) {
    if (!link.is_object() || node::isTrue(link, "is_expired") || !node::find(link, "url")) continue;
    if (node::find(link, "status") && node::text(link, "status") != QLatin1String("active"))
      continue;
    return link;
  }
  return std::nullopt;
}

QString publicLinkMessage(const L& l, const Json& link, bool created) {
  QString expiry = l.translate("LinkActions", "no expiry");
  if (node::find(link, "expires_at")) {
    // Shown in local time, so the day can differ from the one in the text: 22:30 UTC is 01:30 of
    // the next day at UTC+3.
    const QDateTime at = QDateTime::fromString(node::text(link, "expires_at"), Qt::ISODate);
    const QString date =
        at.isValid() ? at.toLocalTime().toString(QStringLiteral("dd.MM.yyyy")) : QString();
    expiry = l.translate("LinkActions", "until %1").arg(date);
  }
  return created ? l.translate("LinkActions", "Public link created and copied (%1)").arg(expiry)
                 : l.translate("LinkActions", "Public link copied (%1)").arg(expiry);
}

QCoro::Task<Result<QuickLink>> quickPublicLink(FfiChannel channel, Json node) {
  // The controller lives for this call only and is disposed of on every path.
  auto controller = std::make_unique<ShareController>();
  controller->setChannel(channel);
  controller->setNode(node);
  // Declared after controller and thus destroyed before it, so dispose() still has a live object.
  struct Disposer {
    ShareController* controller;
    ~Disposer() { controller->dispose(); }
  } disposer{controller.get()};
  Result<Json> policy = co_await channel.call(QStringLiteral("link_policy"));
  if (!policy) co_return policy.error();
  controller->setLinkPolicy(policy.value());
  QuickLink outcome;
  if (!controller->linksOn()) {
    // Links switched off are an outcome, not an error.
    outcome.off = true;
    co_return outcome;
  }
  Params params = Params::object();
  params["node_id"] = controller->nodeId().toStdString();
  Result<Json> links = co_await channel.call(QStringLiteral("links_list"), std::move(params));
  if (!links) co_return links.error();
  // An existing link is handed out only where the organisation lets its
  // address be copied, exactly like a new one.
  if (std::optional<Json> active = activeLinkOf(links.value());
      active && controller->urlCopyable()) {
    outcome.link = std::move(active);
    co_return outcome;
  }
  // An active link whose address may not be copied is passed over above and fails this test too,
  // so it ends at the dialog.
  if (!controller->passwordRequired() && !controller->requiresApproval() &&
      controller->urlCopyable()) {
    std::optional<int> days = controller->defaultDays();
    Result<Json> created = co_await controller->createLink(QStringLiteral("download"), days);
    if (!created) co_return created.error();
    // Without a url there is nothing to hand out, so the dialog takes over.
    if (node::find(created.value(), "url")) {
      outcome.link = created.value();
      outcome.created = true;
      co_return outcome;
    }
  }
  outcome.needsDialog = true;
  co_return outcome;
}

}  // namespace brimsel
