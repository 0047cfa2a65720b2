#pragma once

// Enumerations travel as their snake_case value names, or as the one-key object
// {"name": null}. Describe an enumeration once:
//
//   template <> struct bm::json::EnumNames<NodeType> {
//     static constexpr std::string_view type_name = "NodeType";
//     static constexpr std::array<std::pair<std::string_view, NodeType>, 2> values{{
//         {"file", NodeType::File}, {"folder", NodeType::Folder}}};
//     // Optional: unrecognised texts read as this value instead of failing.
//     static constexpr NodeType catch_all = NodeType::Unknown;
//   };
//
// A catch-all value is written with the name it has in `values` (give it one).

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "json/codec.h"

namespace bm::json {

template <class E>
struct EnumNames;

template <class E>
concept DescribedEnum = requires {
  EnumNames<E>::type_name;
  EnumNames<E>::values;
};

template <class E>
concept EnumWithCatchAll = DescribedEnum<E> && requires {
  EnumNames<E>::catch_all;
};

template <DescribedEnum E>
std::string_view enum_name(E v) {
  for (const auto& [name, value] : EnumNames<E>::values) {
    if (value == v) return name;
  }
  return {};
}

template <DescribedEnum E>
bool enum_from_name(std::string_view name, E& out) {
  for (const auto& [n, value] : EnumNames<E>::values) {
    if (n == name) {
      out = value;
      return true;
    }
  }
  if constexpr (EnumWithCatchAll<E>) {
    out = EnumNames<E>::catch_all;
    return true;
  }
  return false;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
template <DescribedEnum E>
std::string enum_expected() {
  const auto& values = EnumNames<E>::values;
  std::string out;
  if (values.size() == 2) {
    return "`" + std::string(values[0].first) + "` or `" + std::string(values[1].first) + "`";
  }
  if (values.size() > 2) out = "one of ";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`";
    out += values[i].first;
    out += "`";
  }
  return out;
}

template <DescribedEnum E>
struct Codec<E> {
  static bool read(Reader& r, E& out) {
    int c = r.peek_ws();
    // The name is a view, looked up before anything else is read.
    if (c == '"') {
      std::string_view name;
      if (!r.read_string_view(name)) return false;
      return resolve(r, name, out);
    }
    if (c == '{') {
      if (!r.enter()) return false;
      std::string_view name;
      if (!r.read_string_view(name, "variant identifier") || !resolve(r, name, out) ||
          !r.object_colon()) {
        return false;
      }
      bool is_null;
      if (!r.read_null_or(is_null)) return false;
      if (!is_null) return r.fail_invalid_type("unit");
      r.leave();
      int close = r.peek_ws();
      if (close == '}') {
        r.eat();
        return true;
      }
      if (close == -1) return r.fail("EOF while parsing an object");
      return r.fail("expected value");
    }
    if (c == -1) return r.fail_peek("EOF while parsing a value");
    return r.fail_peek("expected value");
  }
  static void write(Writer& w, E v) { w.string(enum_name(v)); }
  static char* write_direct(DirectText& out, char* p, E v) { return out.string(p, enum_name(v)); }
  static nlohmann::json to_value(E v) { return std::string(enum_name(v)); }

 private:
  static bool resolve(Reader& r, std::string_view name, E& out) {
    if (enum_from_name(name, out)) return true;
    r.fail_custom("unknown variant `" + std::string(name) + "`, expected " + enum_expected<E>());
    r.fix_position();
    return false;
  }
};

}  // namespace bm::json
