#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <optional>

#include "core/ffi_channel.h"

namespace brimsel {

class L;

// Puts text into the clipboard; false when the clipboard refused it.
using Clipboard = std::function<bool(const QString&)>;
// The system clipboard (UI thread).
Clipboard systemClipboard();

// Copies the link for colleagues of `node`: the first address present of
// the fresh `node_info` reply's `colleague_url`, the listing map's
// `colleague_url`, the reply's `web_url`, the map's `web_url`. Result the
// message to show: copied, no address, or "Error: <error>".
QCoro::Task<QString> copyColleagueLink(FfiChannel channel, Json node, Clipboard clipboard,
                                       const L* l);

// The outcome of the quick public link: a link (made now or reused), the
// sharing screen is needed, or public links are off for the node.
struct QuickLink {
  std::optional<Json> link;
  bool created = false;
  bool needsDialog = false;
  bool off = false;
};

// The first active link among the map items of a `links_list` reply: not
// expired, with a `url`, and "active" (a link without `status` counts).
std::optional<Json> activeLinkOf(const Json& linksReply);

// The message after a link was copied: created or reused, with its expiry
// ("no expiry", or "until dd.MM.yyyy" in local time).
QString publicLinkMessage(const L& l, const Json& link, bool created);

}  // namespace brimsel

namespace brimsel {

// The public link of `node` in one step: none when public links are off for
// it (the link policy's `allowed`, the node's `can.public_link`); else its
// first active link, but only when the organisation lets addresses be
// copied; else a new download link for the policy's default days when the
// policy asks no password, no approval and lets the address be copied; else
// the sharing screen is needed. Fails with the errors of the core calls.
QCoro::Task<Result<QuickLink>> quickPublicLink(FfiChannel channel, Json node);

}  // namespace brimsel
