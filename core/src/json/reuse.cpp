#include "json/reuse.h"

namespace bm::json {
namespace {

// Reads the next value into `out` as Reader::parse_value does, by the same
// steps and so with the same errors at the same places, but into the room
// `out` already has where the kinds match.
bool reread_value(Reader& r, nlohmann::json& out) {
  const int c = r.peek_ws();
  if (c == '"' && out.is_string()) return r.read_string(out.get_ref<std::string&>());
  if (c == '[' && out.is_array()) {
    auto& items = out.get_ref<nlohmann::json::array_t&>();
    if (!r.enter()) return false;
    size_t count = 0;
    bool first = true;
    for (;;) {
      bool has;
      if (!r.next_element(has, first)) return false;
      if (!has) break;
      if (count < items.size()) {
        if (!reread_value(r, items[count])) return false;
      } else if (!r.parse_value(items.emplace_back())) {
        return false;
      }
      ++count;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(count), items.end());
    r.leave();
    return r.end_array();
  }
  if (c == '{' && out.is_object()) {
    auto& entries = out.get_ref<nlohmann::json::object_t&>();
    if (!r.enter()) return false;
    // The entries held before; a key given again takes its entry back
    // (key, value and the map's node), the rest go when this returns.
    nlohmann::json::object_t before;
    before.swap(entries);
    bool first = true;
    for (;;) {
      std::string_view key;
      bool has;
      if (!r.next_key(key, has, first)) return false;
      if (!has) break;
      auto held = before.find(key);
      if (held != before.end()) {
        auto entry = before.extract(held);
        if (!r.object_colon() || !reread_value(r, entry.mapped())) return false;
        entries.insert(std::move(entry));
        continue;
      }
      // A new key, or one given twice: the last value stays.
      std::string name(key);
      if (!r.object_colon()) return false;
      nlohmann::json item;
      if (!r.parse_value(item)) return false;
      entries.insert_or_assign(std::move(name), std::move(item));
    }
    r.leave();
    return r.end_object();
  }
  return r.parse_value(out);
}

}  // namespace

bool Reread<nlohmann::json>::read(Reader& r, nlohmann::json& out) {
  if (!reread_value(r, out)) {
    r.fix_position();
    return false;
  }
  return true;
}

}  // namespace bm::json
