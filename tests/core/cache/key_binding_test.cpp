#include "cache/key_binding.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "core/cache/content_samples.h"
#include "encoding/base64.h"

namespace bm::cache {
namespace {

using test::key_bytes;

std::string server_text(uint8_t seed) {
  auto b = key_bytes(seed);
  return base64url_encode(b.data(), b.size());
}

// The secrets, the key slot, the flag, the deadline and a count of cached
// files, changed only by the decisions' steps.
struct Model {
  std::map<std::string, std::string> secrets;
  std::optional<std::vector<uint8_t>> key;
  bool bound = false;
  int64_t deadline = 0;
  uint64_t files = 0;

  KeySecrets stored() const {
    auto get = [&](std::string_view n) -> std::optional<std::string> {
      auto it = secrets.find(std::string(n));
      if (it == secrets.end()) return std::nullopt;
      return it->second;
    };
    return {get(kLocalKeyEntry), get(kWrappedKeyEntry), get(kGraceEntry)};
  }

  void apply(const std::vector<KeyStep>& steps, CacheKeyState* outcome) {
    for (const auto& s : steps) {
      if (std::holds_alternative<step::ClearCache>(s)) {
        if (outcome != nullptr) outcome->removed = files;
        files = 0;
      } else if (auto* set = std::get_if<step::SetSecret>(&s)) {
        secrets[set->name] = set->value;
      } else if (auto* del = std::get_if<step::DeleteSecret>(&s)) {
        secrets.erase(del->name);
      } else if (auto* in = std::get_if<step::Install>(&s)) {
        key = in->key;
      } else if (auto* arm = std::get_if<step::Arm>(&s)) {
        bound = arm->server_bound;
        deadline = arm->deadline;
      }
    }
  }

  std::string state(int64_t now) const {
    if (!key) return "locked";
    if (!bound) return "local";
    return now > deadline ? "expired" : "bound";
  }

  std::string present() const {
    auto has = [&](std::string_view n, char c) { return secrets.count(std::string(n)) ? c : '-'; };
    return {has(kLocalKeyEntry, 'L'), has(kWrappedKeyEntry, 'W'), has(kGraceEntry, 'G')};
  }
};

enum class Ev {
  Start,   // an instance start: plan_restore with fresh memory
  Bind,    // plan_binding(text, grace, now)
  Unbind,  // the storage lost its server key
  Check,   // only look at the state at `now`
  Cache,   // `grace` more files get cached
  Damage,  // change a stored entry: text = "ct", "wrapped-json", "grace-json"
  Forget,  // a new instance: the store and the memory are wiped
};

struct Row {
  Ev ev;
  std::string text;
  uint64_t grace;
  int64_t now;
  std::string result;   // outcome text, error text, or "" when the event has none
  std::string state;    // local, bound, expired, locked
  std::string key;      // name of the content key in the slot ("" none)
  std::string secrets;  // L (cache-key), W (cache-key-wrapped), G (cache-key-grace)
  uint64_t files;
};

TEST(KeyBinding, StatesAndOutcomesStepByStep) {
  const std::string S1 = server_text(101), S2 = server_text(102);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const Row rows[] = {
      // First start: a local key is made and stored.
      {Ev::Start, "", 0, 1000, "", "local", "K1", "L--", 0},
      {Ev::Cache, "", 2, 1000, "", "local", "K1", "L--", 2},
      // Sign-out while local changes nothing.
      {Ev::Unbind, "", 0, 1000, "", "local", "K1", "L--", 2},
      // The first server key seals the same key: files stay.
      {Ev::Bind, S1 + "==", 100, 1000, "Bound", "bound", "K1", "-WG", 2},
      // A renewal with the same key opens it again and moves the deadline.
      {Ev::Bind, S1, 100, 1050, "Unlocked", "bound", "K1", "-WG", 2},
      {Ev::Check, "", 0, 1150, "", "bound", "K1", "-WG", 2},
      {Ev::Check, "", 0, 1151, "", "expired", "K1", "-WG", 2},
      // Restart offline on the deadline's second: opens through the grace copy.
      {Ev::Start, "", 0, 1150, "", "bound", "K1", "-WG", 2},
      // Restart past it: the grace copy is spent.
      {Ev::Start, "", 0, 1151, "", "locked", "", "-W-", 2},
      // Online again: the same server key unlocks the same key.
      {Ev::Bind, S1, 0, 1200, "Unlocked", "bound", "K1", "-WG", 2},
      {Ev::Check, "", 0, 1200, "", "bound", "K1", "-WG", 2},
      {Ev::Check, "", 0, 1201, "", "expired", "K1", "-WG", 2},
      // A bad server key text changes nothing.
      {Ev::Bind, "a+b/", 10, 1210, "cache_key от сервера не base64url", "expired", "K1", "-WG", 2},
      {Ev::Bind, "AAAA", 10, 1210, "cache_key от сервера не 32 байта", "expired", "K1", "-WG", 2},
      // Another server key: the cache is wiped and a new key made.
      {Ev::Bind, S2, 100, 1300, "Rotated(2)", "bound", "K2", "-WG", 0},
      {Ev::Cache, "", 1, 1300, "", "bound", "K2", "-WG", 1},
      // Sign-out while bound locks at once; the sealed copy stays.
      {Ev::Unbind, "", 0, 1310, "", "locked", "", "-W-", 1},
      {Ev::Start, "", 0, 1310, "", "locked", "", "-W-", 1},
      {Ev::Bind, S2, 100, 1400, "Unlocked", "bound", "K2", "-WG", 1},
      // A sealed copy that no longer opens under its own key rotates instead
      // of leaving the cache locked for good.
      {Ev::Damage, "ct", 0, 1400, "", "bound", "K2", "-WG", 1},
      {Ev::Start, "", 0, 1400, "", "locked", "", "-W-", 1},
      {Ev::Bind, S2, 100, 1500, "Rotated(1)", "bound", "K3", "-WG", 0},
      {Ev::Start, "", 0, 1500, "", "bound", "K3", "-WG", 0},
      // An unreadable grace copy at start: locked, the entry left as it is.
      {Ev::Damage, "grace-json", 0, 1500, "", "bound", "K3", "-WG", 0},
      {Ev::Start, "", 0, 1500, "", "locked", "", "-WG", 0},
      // An unreadable sealed copy counts as absent: a first binding with a new key.
      {Ev::Damage, "wrapped-json", 0, 1500, "", "locked", "", "-WG", 0},
      {Ev::Bind, S2, 100, 1600, "Bound", "bound", "K4", "-WG", 0},
      // The policy's longest grace saturates the deadline.
      {Ev::Bind, S2, std::numeric_limits<uint64_t>::max(), 1700, "Unlocked", "bound", "K4", "-WG",
       0},
      {Ev::Check, "", 0, kMax, "", "bound", "K4", "-WG", 0},
      // A new instance whose first binding seals its stored local key.
      {Ev::Forget, "", 0, 0, "", "locked", "", "---", 0},
      {Ev::Start, "", 0, 2000, "", "local", "K5", "L--", 0},
      {Ev::Start, "", 0, 2001, "", "local", "K5", "L--", 0},
      {Ev::Bind, S1, 5, 2002, "Bound", "bound", "K5", "-WG", 0},
  };

  Model m;
  std::map<std::string, std::vector<uint8_t>> names;
  uint8_t fresh_seed = 1;
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE("row " + std::to_string(++n));
    KeyFresh fresh;
    auto fk = key_bytes(static_cast<uint8_t>(200 + fresh_seed++));
    std::copy(fk.begin(), fk.end(), fresh.key.begin());
    fresh.nonce.fill(fresh_seed);
    std::string result;
    switch (r.ev) {
      case Ev::Start: {
        m.key.reset();
        m.bound = false;
        m.deadline = 0;
        auto plan = plan_restore(m.stored(), r.now, fresh);
        ASSERT_TRUE(plan) << plan.error().text();
        m.apply(plan->steps, nullptr);
        m.key = plan->key;
        m.bound = plan->server_bound;
        m.deadline = plan->deadline;
        EXPECT_EQ(plan->locked, !plan->key.has_value());
        break;
      }
      case Ev::Bind: {
        auto plan = plan_binding(m.stored(), r.text, r.grace, r.now, fresh);
        if (!plan) {
          result = plan.error().text();
          break;
        }
        CacheKeyState outcome = plan->outcome;
        m.apply(plan->steps, &outcome);
        result = outcome.text();
        auto grace = read_grace(m.secrets[std::string(kGraceEntry)]);
        ASSERT_TRUE(grace);
        EXPECT_EQ(grace->key, r.text) << "the text is kept exactly as received";
        EXPECT_EQ(grace->until, m.deadline);
        break;
      }
      case Ev::Unbind:
        m.apply(plan_unbinding(m.bound), nullptr);
        break;
      case Ev::Check:
        break;
      case Ev::Cache:
        m.files += r.grace;
        break;
      case Ev::Damage: {
        if (r.text == "ct") {
          auto w = read_wrapped(m.secrets[std::string(kWrappedKeyEntry)]);
          ASSERT_TRUE(w);
          w->ct[5] = w->ct[5] == 'A' ? 'B' : 'A';
          m.secrets[std::string(kWrappedKeyEntry)] = write_wrapped(*w);
        } else if (r.text == "wrapped-json") {
          m.secrets[std::string(kWrappedKeyEntry)] = "{\"fp\":";
        } else {
          m.secrets[std::string(kGraceEntry)] = "[1,2,3]";
        }
        break;
      }
      case Ev::Forget:
        m = Model{};
        break;
    }
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(m.state(r.now), r.state);
    EXPECT_EQ(m.present(), r.secrets);
    EXPECT_EQ(m.files, r.files);
    if (r.key.empty()) {
      EXPECT_FALSE(m.key.has_value());
    } else {
      ASSERT_TRUE(m.key.has_value());
      auto it = names.find(r.key);
      if (it == names.end()) {
        for (const auto& [name, bytes] : names) EXPECT_NE(bytes, *m.key) << "not new: " << name;
        names[r.key] = *m.key;
      } else {
        EXPECT_EQ(*m.key, it->second) << "expected " << r.key;
      }
    }
    if (m.secrets.count(std::string(kLocalKeyEntry))) {
      EXPECT_EQ(m.secrets[std::string(kLocalKeyEntry)].size(), 44u);
    }
  }
}

TEST(KeyBinding, FirstBindingRefusesADamagedLocalKey) {
  KeyFresh fresh;
  const std::string S = server_text(7);
  const std::vector<uint8_t> short_key(16, 1);
  struct Case {
    std::string local;
    std::string error;
  };
  const Case cases[] = {{base64_encode(key_bytes(1)).substr(0, 43), "ключ кеша испорчен"},
                        {base64_encode(short_key), "ключ кеша неверной длины"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local);
    KeySecrets s{c.local, std::nullopt, std::nullopt};
    auto bind = plan_binding(s, S, 10, 100, fresh);
    ASSERT_FALSE(bind);
    EXPECT_EQ(bind.error().text(), c.error);
    auto start = plan_restore(s, 100, fresh);
    ASSERT_FALSE(start);
    EXPECT_EQ(start.error().text(), c.error);
  }
}

TEST(KeyBinding, StepsComeInTheirOrder) {
  KeyFresh fresh;
  fresh.key.fill(3);
  const std::string S1 = server_text(1), S2 = server_text(2);
  auto first = plan_binding({}, S1, 10, 100, fresh);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->steps.size(), 5u);
  EXPECT_EQ(std::get<step::SetSecret>(first->steps[0]).name, kWrappedKeyEntry);
  EXPECT_EQ(std::get<step::DeleteSecret>(first->steps[1]).name, kLocalKeyEntry);
  EXPECT_TRUE(std::holds_alternative<step::Install>(first->steps[2]));
  EXPECT_EQ(std::get<step::SetSecret>(first->steps[3]).name, kGraceEntry);
  EXPECT_EQ(std::get<step::Arm>(first->steps[4]), (step::Arm{true, 110}));

  KeySecrets bound{std::nullopt, std::get<step::SetSecret>(first->steps[0]).value, std::nullopt};
  auto same = plan_binding(bound, S1, 10, 200, fresh);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->steps.size(), 3u) << "an unchanged key rewrites only the grace copy";
  auto rotated = plan_binding(bound, S2, 10, 200, fresh);
  ASSERT_TRUE(rotated);
  EXPECT_TRUE(std::holds_alternative<step::ClearCache>(rotated->steps.at(0)))
      << "the cache is wiped before the new key is stored";
  EXPECT_EQ(std::get<step::SetSecret>(rotated->steps.at(1)).name, kWrappedKeyEntry);

  const auto unbind = plan_unbinding(true);
  ASSERT_EQ(unbind.size(), 3u);
  EXPECT_EQ(std::get<step::Install>(unbind[0]).key, std::nullopt) << "the slot empties first";
  EXPECT_EQ(std::get<step::Arm>(unbind[1]), (step::Arm{true, 0}));
  EXPECT_EQ(std::get<step::DeleteSecret>(unbind[2]).name, kGraceEntry);
  EXPECT_TRUE(plan_unbinding(false).empty());

  EXPECT_EQ(grace_until(100, 0), 100);
  EXPECT_EQ(grace_until(100, std::numeric_limits<uint64_t>::max()),
            std::numeric_limits<int64_t>::max());
  EXPECT_EQ(grace_until(std::numeric_limits<int64_t>::max() - 1, 5),
            std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace bm::cache
