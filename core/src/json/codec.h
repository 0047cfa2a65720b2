#pragma once

// Codecs: how one C++ type is read from and written to JSON. Every record field
// is read through Codec<T>. Specialise Codec for a type of your own, or give a
// record a Record<T> description (record.h) or an enumeration an EnumNames<T>
// description (enum.h).

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace bm::json {

template <class T, class Enable = void>
struct Codec;

// A codec that writes compact text straight through a DirectText (writer.h);
// the others are written by their calls to the writer.
template <class C, class T>
concept WritesDirect = requires(DirectText& out, char* p, const T& v) {
  { C::write_direct(out, p, v) } -> std::same_as<char*>;
};

template <>
struct Codec<std::string> {
  static bool read(Reader& r, std::string& out) { return r.read_string(out); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static char* write_direct(DirectText& out, char* p, const std::string& v) {
    return out.string(p, v);
  }
  static nlohmann::json to_value(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
  static bool read(Reader& r, bool& out) { return r.read_bool(out); }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static char* write_direct(DirectText& out, char* p, bool v) { return out.boolean(p, v); }
  static nlohmann::json to_value(bool v) { return v; }
};

template <>
struct Codec<uint64_t> {
  static bool read(Reader& r, uint64_t& out) { return r.read_u64(out); }
  static void write(Writer& w, uint64_t v) { w.u64(v); }
  static char* write_direct(DirectText& out, char* p, uint64_t v) { return out.u64(p, v); }
  static nlohmann::json to_value(uint64_t v) { return v; }
};

template <>
struct Codec<uint32_t> {
  static bool read(Reader& r, uint32_t& out) { return r.read_u32(out); }
  static void write(Writer& w, uint32_t v) { w.u64(v); }
  static char* write_direct(DirectText& out, char* p, uint32_t v) { return out.u64(p, v); }
  static nlohmann::json to_value(uint32_t v) { return static_cast<uint64_t>(v); }
};

// A small unsigned number (0..255); anything larger is "invalid value: integer
// `300`, expected u8".
template <>
struct Codec<uint8_t> {
  static bool read(Reader& r, uint8_t& out) { return r.read_u8(out); }
  static void write(Writer& w, uint8_t v) { w.u64(v); }
  static char* write_direct(DirectText& out, char* p, uint8_t v) { return out.u64(p, v); }
  static nlohmann::json to_value(uint8_t v) { return static_cast<uint64_t>(v); }
};

template <>
struct Codec<int64_t> {
  static bool read(Reader& r, int64_t& out) { return r.read_i64(out); }
  static void write(Writer& w, int64_t v) { w.i64(v); }
  static char* write_direct(DirectText& out, char* p, int64_t v) { return out.i64(p, v); }
  static nlohmann::json to_value(int64_t v) { return v; }
};

template <>
struct Codec<int32_t> {
  static bool read(Reader& r, int32_t& out) { return r.read_i32(out); }
  static void write(Writer& w, int32_t v) { w.i64(v); }
  static char* write_direct(DirectText& out, char* p, int32_t v) { return out.i64(p, v); }
  static nlohmann::json to_value(int32_t v) { return static_cast<int64_t>(v); }
};

template <>
struct Codec<double> {
  static bool read(Reader& r, double& out) { return r.read_f64(out); }
  static void write(Writer& w, double v) { w.f64(v); }
  static nlohmann::json to_value(double v) { return v; }
};

// A generic value: any JSON, held as a tree.
template <>
struct Codec<nlohmann::json> {
  static bool read(Reader& r, nlohmann::json& out) { return r.parse_value(out); }
  static void write(Writer& w, const nlohmann::json& v) { w.value(v); }
  static nlohmann::json to_value(const nlohmann::json& v) { return v; }
};

// An optional value: JSON null is "not set". For an optional generic value a
// JSON null is likewise not set, never a held null.
template <class T>
struct Codec<std::optional<T>> {
  static bool read(Reader& r, std::optional<T>& out) {
    bool is_null;
    if (!r.read_null_or(is_null)) return false;
    if (is_null) {
      out.reset();
      return true;
    }
    if (!out) {
      // Read in place; a failed read leaves it unset, as it was.
      if (Codec<T>::read(r, out.emplace())) return true;
      out.reset();
      return false;
    }
    T v{};
    if (!Codec<T>::read(r, v)) return false;
    out = std::move(v);
    return true;
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static char* write_direct(DirectText& out, char* p,
                            const std::optional<T>& v) requires WritesDirect<Codec<T>, T> {
    return v ? Codec<T>::write_direct(out, p, *v) : out.null(p);
  }
  static nlohmann::json to_value(const std::optional<T>& v) {
    return v ? Codec<T>::to_value(*v) : nlohmann::json(nullptr);
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Reader& r, std::vector<T>& out) {
    int c = r.peek_ws();
    if (c == -1) return r.fail_peek("EOF while parsing a value");
    if (c != '[') return r.fail_invalid_type("a sequence");
    if (!r.enter()) return false;
    out.clear();
    bool first = true;
    bool reserved = false;
    for (;;) {
      bool has;
      if (!r.next_element(has, first)) return fail_in_seq(r);
      if (!has) break;
      const size_t start = r.index();
      // Read in place: an item as large as a node costs as much to move as
      // to read.
      if (!Codec<T>::read(r, out.emplace_back())) {
        out.pop_back();
        return fail_in_seq(r);
      }
      if (out.size() == 1) reserved = reserve_like_first(r, start, out);
    }
    // A guess far above the count gives its room back.
    if (reserved && out.capacity() > 2 * out.size()) out.shrink_to_fit();
    r.leave();
    if (!r.end_array()) return false;
    return true;
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
  static char* write_direct(DirectText& out, char* p,
                            const std::vector<T>& v) requires WritesDirect<Codec<T>, T> {
    p = out.room(p, 1);
    *p++ = '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i > 0) {
        p = out.room(p, 1);
        *p++ = ',';
      }
      p = Codec<T>::write_direct(out, p, v[i]);
    }
    p = out.room(p, 1);
    *p++ = ']';
    return p;
  }
  static nlohmann::json to_value(const std::vector<T>& v) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : v) out.push_back(Codec<T>::to_value(item));
    return out;
  }

 private:
  static bool fail_in_seq(Reader& r) {
    r.recover_end(']');
    return false;
  }

  // Makes room for a list of large items (a page of nodes), once the first is
  // read, for as many as the rest of the text holds if they are about as long
  // as the first, so that the items read are not moved as the list grows.
  // The room never takes more than twice the bytes of the rest of the text;
  // a longer list grows as usual.
  static bool reserve_like_first(const Reader& r, size_t start, std::vector<T>& out) {
    if constexpr (sizeof(T) < 512) {
      return false;
    } else {
      const size_t first = r.index() - start;
      const size_t rest = r.text().size() - r.index();
      if (first == 0 || rest / first < 8) return false;
      const size_t guess = rest / first + rest / first / 4 + 1;
      out.reserve(std::min(guess, 2 * rest / sizeof(T) + 1));
      return true;
    }
  }
};

// A map from text keys; a repeated key keeps its last value.
template <class T>
struct Codec<std::map<std::string, T>> {
  static bool read(Reader& r, std::map<std::string, T>& out) {
    int c = r.peek_ws();
    if (c == -1) return r.fail_peek("EOF while parsing a value");
    if (c != '{') return r.fail_invalid_type("a map");
    if (!r.enter()) return false;
    out.clear();
    bool first = true;
    for (;;) {
      std::string_view key;
      bool has;
      if (!r.next_key(key, has, first)) return fail_in_map(r);
      if (!has) break;
      std::string k(key);
      if (!r.object_colon()) return fail_in_map(r);
      T item{};
      if (!Codec<T>::read(r, item)) return fail_in_map(r);
      out.insert_or_assign(std::move(k), std::move(item));
    }
    r.leave();
    return r.end_object();
  }
  static void write(Writer& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, item] : v) {
      w.key(k);
      Codec<T>::write(w, item);
    }
    w.end_object();
  }
  static nlohmann::json to_value(const std::map<std::string, T>& v) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, item] : v) out[k] = Codec<T>::to_value(item);
    return out;
  }

 private:
  static bool fail_in_map(Reader& r) {
    r.recover_end('}');
    return false;
  }
};

// Reads a whole text as one T: the value, then nothing but whitespace. On
// failure `error` holds the message and its place.
template <class T>
bool from_text(std::string_view text, T& out, Error& error) {
  Reader r(text);
  if (!Codec<T>::read(r, out) || !r.finish()) {
    error = r.take_error();
    return false;
  }
  return true;
}

// The compact text of one T.
template <class T>
std::string to_text(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return std::move(w).str();
}

// The pretty text of one T (two-blank indent).
template <class T>
std::string to_pretty_text(const T& v) {
  Writer w(true);
  Codec<T>::write(w, v);
  return std::move(w).str();
}

template <class T>
nlohmann::json to_value(const T& v) {
  return Codec<T>::to_value(v);
}

}  // namespace bm::json
