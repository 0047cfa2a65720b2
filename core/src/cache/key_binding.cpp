/*
 * Turns the stored secrets, the server's key text, the time and fresh random bytes into a plan for
 * the content key. Each planner first reads the sealed copy or the flag that tells which state the
 * key is in, then either recovers the key or takes a new one, and lists the steps in an order that
 * leaves a usable state if the run stops halfway.
 */
#include "cache/key_binding.h"

#include <limits>

#include "crypto/random.h"
#include "encoding/base64.h"

namespace bm::cache {

namespace {

std::vector<uint8_t> to_vector(std::span<const uint8_t> b) { return {b.begin(), b.end()}; }

std::string name_of(std::string_view n) { return std::string(n); }

}  // namespace

// Both values are drawn even though a plan may use neither. Draw anew for each plan: reuse would
// repeat the nonce and could repeat the content key.
Result<KeyFresh> draw_key_fresh() {
  KeyFresh f;
  if (auto st = crypto::fill_random(f.key); !st) return std::move(st).error();
  if (auto st = crypto::fill_random(f.nonce); !st) return std::move(st).error();
  return f;
}

int64_t grace_until(int64_t now, uint64_t grace_s) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t grace =
      grace_s > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(grace_s);
  // Compared by subtraction because now + grace could itself overflow. With now at 1000 and the
  // largest grace, kMax is more than kMax - 1000, so kMax is returned. For now at or below 0 the
  // sum cannot exceed kMax.
  if (now > 0 && grace > kMax - now) return kMax;
  return now + grace;
}

Result<BindPlan> plan_binding(const KeySecrets& stored, std::string_view server_text,
                              uint64_t grace_s, int64_t now, const KeyFresh& fresh) {
  auto server = parse_server_cache_key(server_text);
  if (!server) return std::move(server).error();
  const std::string fp = key_fingerprint(*server);
  const int64_t until = grace_until(now, grace_s);
  const std::optional<Wrapped> wrapped =
      stored.wrapped ? read_wrapped(*stored.wrapped) : std::nullopt;

  BindPlan plan;
  std::vector<uint8_t> content;
  // Set once content and outcome are decided; the branches below are tried in order and one of
  // them fills both.
  bool settled = false;

  if (wrapped && wrapped->fp == fp) {
    auto opened = unwrap_cache_key(*server, *wrapped);
    if (opened && check_cache_key_length(*opened)) {
      content = std::move(*opened);
      plan.outcome = {CacheKeyState::Kind::Unlocked, 0};
      settled = true;
    }
    // Otherwise the sealed copy is damaged: nothing can ever open it again,
    // so the key is replaced below as if the server key had changed.
  }

  if (!settled && wrapped) {
    content = to_vector(fresh.key);
    auto sealed = wrap_cache_key(*server, content, fresh.nonce);
    if (!sealed) return std::move(sealed).error();
    // Clearing comes before storing. If it fails, the old sealed copy is still there and the next
    // binding rotates again; stored first, the new copy would match the server key and the files
    // of the old content key would stay.
    plan.steps.push_back(step::ClearCache{});
    plan.steps.push_back(step::SetSecret{name_of(kWrappedKeyEntry), write_wrapped(*sealed)});
    plan.outcome = {CacheKeyState::Kind::Rotated, 0};
    settled = true;
  }

  if (!settled) {
    // Keeping the local key keeps the files already written under it readable, so this branch does
    // not clear the cache.
    if (stored.local) {
      auto local = read_local_cache_key(*stored.local);
      if (!local) return std::move(local).error();
      content = std::move(*local);
    } else {
      content = to_vector(fresh.key);
    }
    if (auto st = check_cache_key_length(content); !st) return std::move(st).error();
    auto sealed = wrap_cache_key(*server, content, fresh.nonce);
    if (!sealed) return std::move(sealed).error();
    // The sealed copy is stored before the local key is deleted, so a run that stops between the
    // two still has the key in one form.
    plan.steps.push_back(step::SetSecret{name_of(kWrappedKeyEntry), write_wrapped(*sealed)});
    plan.steps.push_back(step::DeleteSecret{name_of(kLocalKeyEntry)});
    plan.outcome = {CacheKeyState::Kind::Bound, 0};
  }

  // The slot gets the key only after its sealed copy is stored, so no file is written under a key
  // that a restart could not recover.
  plan.steps.push_back(step::Install{std::move(content)});
  plan.steps.push_back(
      step::SetSecret{name_of(kGraceEntry), write_grace(Grace{std::string(server_text), until})});
  plan.steps.push_back(step::Arm{true, until});
  return plan;
}

std::vector<KeyStep> plan_unbinding(bool server_bound) {
  if (!server_bound) return {};
  // Emptying the slot comes first and locks the cache even if a later step fails. The flag stays
  // true, so the cache does not pass for a local one.
  return {step::Install{std::nullopt}, step::Arm{true, 0},
          step::DeleteSecret{name_of(kGraceEntry)}};
}

Result<RestorePlan> plan_restore(const KeySecrets& stored, int64_t now, const KeyFresh& fresh) {
  RestorePlan plan;
  const std::optional<Wrapped> wrapped =
      stored.wrapped ? read_wrapped(*stored.wrapped) : std::nullopt;
  if (wrapped) {
    plan.server_bound = true;
    const std::optional<Grace> grace = stored.grace ? read_grace(*stored.grace) : std::nullopt;
    if (grace) {
      std::optional<std::vector<uint8_t>> opened;
      // Matches is_locked: with until at 1000 the copy still opens at 1000 and no longer at 1001.
      if (now <= grace->until) {
        auto server = parse_server_cache_key(grace->key);
        if (server && key_fingerprint(*server) == wrapped->fp) {
          auto content = unwrap_cache_key(*server, *wrapped);
          if (content) opened = std::move(*content);
        }
      }
      if (opened) {
        if (auto st = check_cache_key_length(*opened); !st) return std::move(st).error();
        plan.key = std::move(opened);
        plan.deadline = grace->until;
        return plan;
      }
      // Only the grace copy goes. The sealed copy stays, so a binding with the same server key can
      // still open the cache.
      plan.steps.push_back(step::DeleteSecret{name_of(kGraceEntry)});
    }
    plan.locked = true;
    plan.deadline = 0;
    return plan;
  }

  std::vector<uint8_t> content;
  if (stored.local) {
    auto local = read_local_cache_key(*stored.local);
    if (!local) return std::move(local).error();
    content = std::move(*local);
    if (auto st = check_cache_key_length(content); !st) return std::move(st).error();
  } else {
    // The new key must be stored before the cache uses it, or the next start would draw another
    // and could not read the files.
    content = to_vector(fresh.key);
    plan.steps.push_back(
        step::SetSecret{name_of(kLocalKeyEntry), base64_encode(content.data(), content.size())});
  }
  plan.key = std::move(content);
  return plan;
}

}  // namespace bm::cache
