/*
 * Fetches one storage usage reply and derives the tile's text, bar and flags from it on demand.
 * setAppState starts load, which stores the reply in usage_ only when it is usable and then emits
 * changed; until then the usage getters give zero, false or empty text.
 */
#include "settings/usage_tile.h"

#include <algorithm>

#include "settings/catalogue_or.h"
#include "state/app_state.h"
#include "state/status_view.h"
#include "ui/display.h"

namespace brimsel {

UsageTileController::UsageTileController(QObject* parent) : QObject(parent) {}

void UsageTileController::setAppState(AppState* state) {
  if (state_ == state) return;
  state_ = state;
  emit changed();
  // A QCoro task starts at once and runs on after its handle is dropped.
  if (state_ && !asked_) load();
}

void UsageTileController::setCatalogue(L* l) {
  if (l_ == l) return;
  l_ = l;
  emit changed();
}

double UsageTileController::number(const char* key) const {
  const Json* value = usage_ ? memberOf(&*usage_, key) : nullptr;
  return value && value->is_number() ? value->get<double>() : 0;
}

bool UsageTileController::hasLimit() const {
  const Json* quota = usage_ ? memberOf(&*usage_, "quota") : nullptr;
  return quota && quota->is_number() && quota->get<double>() > 0;
}

double UsageTileController::fraction() const {
  if (!hasLimit()) return 0;
  // hasLimit keeps the divisor above 0; 60 used of 50 gives 1.2, clamped to 1.
  return std::clamp(number("used") / number("quota"), 0.0, 1.0);
}

bool UsageTileController::tenant() const {
  const Json* scope = usage_ ? memberOf(&*usage_, "scope") : nullptr;
  return scope && scope->is_string() && scope->get<std::string>() == "tenant";
}

QString UsageTileController::usageLine() const {
  if (!usage_) return {};
  const L& l = catalogueOr(l_);
  const QString used = humanSize(qint64(number("used")), l);
  if (!hasLimit()) return l.translate("UsageTile", "%1, no limit").arg(used);
  return l.translate("UsageTile", "%1 of %2").arg(used, humanSize(qint64(number("quota")), l));
}

QCoro::Task<> UsageTileController::load() {
  if (!state_ || asked_) co_return;
  // Set before the wait and never reset, so neither a second call nor a failed reply leads to
  // another request.
  asked_ = true;
  QPointer<UsageTileController> self(this);
  Result<Json> reply = co_await state_->call(QStringLiteral("me_usage"));
  if (!self || !reply) co_return;
  const Json* used = memberOf(&reply.value(), "used");
  if (!used || !used->is_number()) co_return;
  usage_ = reply.value();
  emit changed();
}

}  // namespace brimsel
