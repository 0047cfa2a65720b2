#pragma once

// Records: structs read from and written to JSON by one set of rules.
//
//   struct Label { std::string id; std::string name; std::optional<std::string> color; };
//   template <> struct bm::json::Record<Label> {
//     static constexpr std::string_view type_name = "Label";
//     static constexpr auto fields = std::make_tuple(
//         required("id", &Label::id),
//         required("name", &Label::name),
//         optional("color", &Label::color));
//   };
//
// Reading (object form): keys are matched exactly; unknown keys are skipped
// with their value; a known key given twice is "duplicate field `k`" (also when
// the first value was null); at the closing brace the first absent required
// field in declaration order is "missing field `k`". Optional fields
// (std::optional members) take absence and null as not set. Defaulted fields
// keep the member's initial value when absent and refuse null.
//
// Reading (array form): the values in declaration order. A required field, or
// an optional one marked in_array(), that the array does not reach gives
// "invalid length i, expected struct X with N elements"; other fields take their
// defaults. More values than fields is an error.
//
// Writing to text: declaration order; an unset optional field is left out, or
// written as null when marked null_when_unset(); a list or text marked
// omit_empty() is left out while empty. to_value() builds a generic
// value, whose keys then come out sorted; a Writer made with SortedKeys
// writes the same text straight from the record.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/codec.h"

namespace bm::json {

template <class T>
struct Record;

template <class T>
concept DescribedRecord = requires {
  Record<T>::type_name;
  Record<T>::fields;
};

enum class Presence { Required, Optional, Defaulted };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// One field: its key, its member, how absence is treated and how it is read.
// `C` is the codec; by default Codec<T>.
template <class Rec, class T, class C = Codec<T>>
struct FieldDef {
  using record_type = Rec;
  using value_type = T;
  using codec = C;

  std::string_view name;
  T Rec::*member;
  Presence presence;
  bool array_required = false;  // optional but must be given in the array form
  bool write_null = false;      // an unset optional is written as null
  bool skip_write = false;      // never written (read-only field)
  bool skip_empty = false;      // an empty list or text is left out when written

  constexpr FieldDef in_array() const {
    FieldDef f = *this;
    f.array_required = true;
    return f;
  }
  constexpr FieldDef null_when_unset() const {
    FieldDef f = *this;
    f.write_null = true;
    return f;
  }
  constexpr FieldDef read_only() const {
    FieldDef f = *this;
    f.skip_write = true;
    return f;
  }
  constexpr FieldDef omit_empty() const {
    FieldDef f = *this;
    f.skip_empty = true;
    return f;
  }
};

template <class C = void, class Rec, class T>
constexpr auto required(std::string_view name, T Rec::*member) {
  using Use = std::conditional_t<std::is_void_v<C>, Codec<T>, C>;
  return FieldDef<Rec, T, Use>{name, member, Presence::Required};
}

template <class C = void, class Rec, class T>
constexpr auto optional(std::string_view name, T Rec::*member) {
  static_assert(is_optional<T>::value, "an optional field is a std::optional member");
  using Use = std::conditional_t<std::is_void_v<C>, Codec<T>, C>;
  return FieldDef<Rec, T, Use>{name, member, Presence::Optional};
}

template <class C = void, class Rec, class T>
constexpr auto defaulted(std::string_view name, T Rec::*member) {
  using Use = std::conditional_t<std::is_void_v<C>, Codec<T>, C>;
  return FieldDef<Rec, T, Use>{name, member, Presence::Defaulted};
}

namespace detail {

template <class Tuple, class F, size_t... I>
constexpr void for_each_field(const Tuple& t, F&& f, std::index_sequence<I...>) {
  (f(std::get<I>(t), std::integral_constant<size_t, I>{}), ...);
}

template <class Tuple, class F>
constexpr void for_each_field(const Tuple& t, F&& f) {
  detail::for_each_field(t, std::forward<F>(f),
                         std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <class Field, class Rec>
bool read_field(Reader& r, const Field& field, Rec& out) {
  return Field::codec::read(r, out.*(field.member));
}

// The key of field I of a record as the writer appends it after a member:
// `,"name":`.
template <class Rec, size_t I>
struct KeyText {
  static constexpr std::string_view name = std::get<I>(Record<Rec>::fields).name;
  static_assert(std::all_of(name.begin(), name.end(),
                            [](char c) { return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\'; }),
                "a field's key needs no escaping");
  static constexpr std::array<char, name.size() + 4> chars = [] {
    std::array<char, name.size() + 4> out{};
    out[0] = ',';
    out[1] = '"';
    std::copy(name.begin(), name.end(), out.begin() + 2);
    out[name.size() + 2] = '"';
    out[name.size() + 3] = ':';
    return out;
  }();
  static constexpr std::string_view text{chars.data(), chars.size()};
};

// Writes field I with its key, unless the rules above leave it out.
template <size_t I, class Field, class Rec>
void write_field(Writer& w, const Field& f, const Rec& v) {
  if (f.skip_write) return;
  using T = typename Field::value_type;
  const T& value = v.*(f.member);
  if constexpr (is_optional<T>::value) {
    if (!value && !f.write_null) return;
  }
  if constexpr (requires { value.empty(); }) {
    if (f.skip_empty && value.empty()) return;
  }
  w.plain_key(KeyText<Rec, I>::text);
  Field::codec::write(w, value);
}

template <class Rec, size_t I>
void write_field_at(Writer& w, const Rec& v) {
  write_field<I>(w, std::get<I>(Record<Rec>::fields), v);
}

// The field numbers in the ascending byte order of their keys.
template <class Rec, size_t... I>
struct SortedFields {
  static constexpr std::array<size_t, sizeof...(I)> order = [] {
    std::array<std::string_view, sizeof...(I)> names{std::get<I>(Record<Rec>::fields).name...};
    std::array<size_t, sizeof...(I)> out{I...};
    std::sort(out.begin(), out.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    return out;
  }();
};

template <class Rec, size_t... I>
SortedFields<Rec, I...> sorted_fields_of(std::index_sequence<I...>);

// Writes the fields in the order of `Sorted`, each by a direct call, as the
// order is known when compiling.
template <class Rec, class Sorted, size_t... K>
void write_in_order(Writer& w, const Rec& v, std::index_sequence<K...>) {
  (write_field_at<Rec, Sorted::order[K]>(w, v), ...);
}

// Whether field `f` is written whatever the record holds.
template <class Field>
constexpr bool always_written(const Field& f) {
  if (f.skip_write || f.skip_empty) return false;
  return f.presence != Presence::Optional || f.write_null;
}

template <class Rec, size_t... I>
constexpr std::array<bool, sizeof...(I)> always_written_fields(std::index_sequence<I...>) {
  return {always_written(std::get<I>(Record<Rec>::fields))...};
}

// The field numbers in declaration order.
template <class Rec, size_t... I>
struct DeclaredFields {
  static constexpr std::array<size_t, sizeof...(I)> order{I...};
};

template <class Rec, size_t... I>
DeclaredFields<Rec, I...> declared_fields_of(std::index_sequence<I...>);

// Whether a field written whatever the record holds comes before place K of
// `Order`: then the key at K always takes a comma.
template <class Rec, class Order, size_t K>
constexpr bool comma_known() {
  constexpr auto always = always_written_fields<Rec>(
      std::make_index_sequence<std::tuple_size_v<std::decay_t<decltype(Record<Rec>::fields)>>>{});
  for (size_t j = 0; j < K; ++j) {
    if (always[Order::order[j]]) return true;
  }
  return false;
}

// A value in compact text through `out`: by the codec's own direct writing,
// or by its calls to the writer.
template <class C, class T>
char* write_value_direct(DirectText& out, char* p, const T& value) {
  if constexpr (WritesDirect<C, T>) {
    return C::write_direct(out, p, value);
  } else {
    C::write(out.member_writer(p), value);
    return out.member_written();
  }
}

// Field K of `Order` with its key, unless the rules above leave it out;
// `any` tells whether a field came before it.
template <class Rec, class Order, size_t K>
char* write_field_direct(DirectText& out, char* p, const Rec& v, bool& any) {
  constexpr size_t I = Order::order[K];
  constexpr const auto& f = std::get<I>(Record<Rec>::fields);
  using Field = std::decay_t<decltype(f)>;
  using T = typename Field::value_type;
  if constexpr (f.skip_write) {
    return p;
  } else {
    const T& value = v.*(f.member);
    if constexpr (is_optional<T>::value && !f.write_null) {
      if (!value) return p;
    }
    if constexpr (f.skip_empty && requires { value.empty(); }) {
      if (value.empty()) return p;
    }
    constexpr std::string_view key = KeyText<Rec, I>::text;
    p = out.room(p, key.size());
    bool comma;
    if constexpr (K == 0) {
      comma = false;
    } else if constexpr (comma_known<Rec, Order, K>()) {
      comma = true;
    } else {
      comma = any;
    }
    if (comma) {
      std::memcpy(p, key.data(), key.size());
      p += key.size();
    } else {
      std::memcpy(p, key.data() + 1, key.size() - 1);
      p += key.size() - 1;
    }
    any = true;
    return write_value_direct<typename Field::codec>(out, p, value);
  }
}

template <class Rec, class Order, size_t... K>
char* write_members_direct(DirectText& out, char* p, const Rec& v, std::index_sequence<K...>) {
  bool any = false;
  ((p = write_field_direct<Rec, Order, K>(out, p, v, any)), ...);
  return p;
}

}  // namespace detail

template <DescribedRecord Rec>
constexpr size_t field_count() {
  return std::tuple_size_v<std::decay_t<decltype(Record<Rec>::fields)>>;
}

template <DescribedRecord Rec>
std::string record_expected() {
  return "struct " + std::string(Record<Rec>::type_name);
}

namespace detail {

template <class Rec, size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> field_names(std::index_sequence<I...>) {
  return {std::get<I>(Record<Rec>::fields).name...};
}

template <size_t N>
constexpr bool names_unique(const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}

// A key that a reader may match without decoding it: printable ASCII, no
// quote, no backslash.
template <size_t N>
constexpr bool names_plain(const std::array<std::string_view, N>& names) {
  for (std::string_view name : names) {
    for (char c : name) {
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    }
  }
  return true;
}

}  // namespace detail

// The keys of a record's fields in declaration order.
template <DescribedRecord Rec>
inline constexpr auto field_names =
    detail::field_names<Rec>(std::make_index_sequence<field_count<Rec>()>{});

namespace detail {

template <class Rec, size_t... I>
constexpr std::array<ExpectedKey, sizeof...(I)> expected_keys(std::index_sequence<I...>) {
  return {ExpectedKey(std::get<I>(Record<Rec>::fields).name)...};
}

}  // namespace detail

namespace detail {

// The chains of ExpectedKeys: the fields by the first byte of their key, in
// field order (an empty key starts with the quote that ends it).
template <size_t N>
struct KeyChains {
  std::array<uint8_t, 128> first_alike{};
  std::array<uint8_t, N> next_alike{};

  constexpr explicit KeyChains(const std::array<std::string_view, N>& names) {
    static_assert(N < ExpectedKeys::kNone, "a record has at most 254 fields");
    first_alike.fill(ExpectedKeys::kNone);
    for (size_t i = N; i-- > 0;) {
      const auto lead = static_cast<unsigned char>(names[i].empty() ? '"' : names[i][0]);
      next_alike[i] = first_alike[lead];
      first_alike[lead] = static_cast<uint8_t>(i);
    }
  }
};

template <DescribedRecord Rec>
inline constexpr std::array<ExpectedKey, field_count<Rec>()> expected_key_list =
    expected_keys<Rec>(std::make_index_sequence<field_count<Rec>()>{});

template <DescribedRecord Rec>
inline constexpr KeyChains<field_count<Rec>()> key_chains{json::field_names<Rec>};

}  // namespace detail

// The keys of a record's fields, ready for the reader to expect them.
template <DescribedRecord Rec>
inline constexpr ExpectedKeys expected_keys{
    detail::expected_key_list<Rec>.data(), field_count<Rec>(),
    detail::key_chains<Rec>.first_alike.data(), detail::key_chains<Rec>.next_alike.data()};

// Index of the field named `key`, or -1. The field at `hint` is tried first:
// a server writes its records' keys in the same order every time, so the
// field after the one just read is mostly the next one.
template <DescribedRecord Rec>
int find_field(std::string_view key, size_t hint = 0) {
  constexpr const auto& names = field_names<Rec>;
  static_assert(detail::names_unique(names), "two fields of a record share a key");
  // Fields the text leaves out are skipped over, so the key is mostly found
  // soon after the hint.
  for (size_t i = hint; i < names.size(); ++i) {
    if (names[i] == key) return static_cast<int>(i);
  }
  for (size_t i = 0; i < hint && i < names.size(); ++i) {
    if (names[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// How the readers below fill a record's fields: FreshFields reads each field
// given with its codec and leaves the others as they are (a record made with
// no arguments keeps its defaults). A reader that fills a record read before
// (reuse.h) brings one of its own, which also sets the fields not given.
struct FreshFields {
  template <class Field, class Rec>
  static bool read(Reader& r, const Field& field, Rec& out) {
    return detail::read_field(r, field, out);
  }
  template <class Field, class Rec>
  static void absent(const Field&, Rec&) {}
};

namespace detail {

// The reader of each field by its number, so that reading a field costs one
// call rather than a comparison with every field before it.
template <class Rec, class Fields, size_t... I>
constexpr auto make_field_readers(std::index_sequence<I...>) {
  using Read = bool (*)(Reader&, Rec&);
  return std::array<Read, sizeof...(I)>{+[](Reader& r, Rec& out) {
    return Fields::read(r, std::get<I>(Record<Rec>::fields), out);
  }...};
}

template <class Rec, class Fields>
inline constexpr auto field_readers =
    make_field_readers<Rec, Fields>(std::make_index_sequence<field_count<Rec>()>{});

}  // namespace detail

// Reads the fields of an object whose '{' has been consumed (by enter()),
// up to but not including the closing brace.
template <DescribedRecord Rec, class Fields = FreshFields>
bool read_record_members(Reader& r, Rec& out) {
  constexpr size_t N = field_count<Rec>();
  constexpr const auto& names = field_names<Rec>;
  static_assert(detail::names_plain(names), "a field's key needs no escaping");
  const auto& fields = Record<Rec>::fields;
  std::array<bool, N> seen{};
  bool first = true;
  size_t hint = 0;
  for (;;) {
    int index = r.take_field_key(expected_keys<Rec>, hint, first);
    if (index < 0) {
      std::string_view key;
      bool has;
      if (!r.next_key(key, has, first)) return false;
      if (!has) break;
      index = find_field<Rec>(key, hint);
      if (index < 0) {
        if (!r.object_colon() || !r.skip_value()) return false;
        continue;
      }
    }
    first = false;
    if (seen[index]) {
      std::string name(names[index]);
      return r.fail_custom("duplicate field `" + name + "`");
    }
    seen[index] = true;
    hint = static_cast<size_t>(index) + 1;
    if (!r.object_colon()) return false;
    if (!detail::field_readers<Rec, Fields>[index](r, out)) return false;
  }
  bool missing = false;
  detail::for_each_field(fields, [&](const auto& f, auto index) {
    if (missing || seen[index.value]) return;
    if (f.presence == Presence::Required) {
      missing = true;
      r.fail_custom("missing field `" + std::string(f.name) + "`");
      return;
    }
    Fields::absent(f, out);
  });
  return !missing;
}

template <DescribedRecord Rec, class Fields = FreshFields>
bool read_record_array(Reader& r, Rec& out) {
  constexpr size_t N = field_count<Rec>();
  bool first = true;
  bool ended = false;
  bool ok = true;
  detail::for_each_field(Record<Rec>::fields, [&](const auto& f, auto index) {
    if (!ok) return;
    bool has = false;
    if (!ended) {
      if (!r.next_element(has, first)) {
        ok = false;
        return;
      }
      ended = !has;
    }
    if (ended) {
      if (f.presence == Presence::Required || f.array_required) {
        ok = r.fail_custom("invalid length " + std::to_string(index.value) + ", expected struct " +
                           std::string(Record<Rec>::type_name) + " with " + std::to_string(N) +
                           (N == 1 ? " element" : " elements"));
        return;
      }
      Fields::absent(f, out);
      return;
    }
    ok = Fields::read(r, f, out);
  });
  return ok;
}

// A record in either form, or the error for anything else.
template <DescribedRecord Rec, class Fields = FreshFields>
bool read_record(Reader& r, Rec& out) {
  int c = r.peek_ws();
  if (c == '{') {
    if (!r.enter()) return false;
    if (!read_record_members<Rec, Fields>(r, out)) {
      r.recover_end('}');
      return false;
    }
    r.leave();
    return r.end_object();
  }
  if (c == '[') {
    if (!r.enter()) return false;
    if (!read_record_array<Rec, Fields>(r, out)) {
      r.recover_end(']');
      return false;
    }
    r.leave();
    return r.end_array();
  }
  if (c == -1) return r.fail_peek("EOF while parsing a value");
  return r.fail_invalid_type(record_expected<Rec>());
}

template <DescribedRecord Rec>
struct Codec<Rec> {
  static bool read(Reader& r, Rec& out) { return read_record(r, out); }

  static void write(Writer& w, const Rec& v) {
    if (!w.pretty()) {
      DirectText out(w);
      out.end(write_direct(out, out.begin(), v));
      return;
    }
    w.begin_object();
    write_members(w, v);
    w.end_object();
  }

  // The compact text of the record, written at `p` through `out`.
  static char* write_direct(DirectText& out, char* p, const Rec& v) {
    constexpr auto kFields = std::make_index_sequence<field_count<Rec>()>{};
    p = out.room(p, 1);
    *p++ = '{';
    if (out.sorted_keys()) {
      using Sorted = decltype(detail::sorted_fields_of<Rec>(kFields));
      p = detail::write_members_direct<Rec, Sorted>(out, p, v, kFields);
    } else {
      using Declared = decltype(detail::declared_fields_of<Rec>(kFields));
      p = detail::write_members_direct<Rec, Declared>(out, p, v, kFields);
    }
    p = out.room(p, 1);
    *p++ = '}';
    return p;
  }

  // Writes the members without the braces (for records that add keys of their own).
  static void write_members(Writer& w, const Rec& v) {
    if (w.sorted_keys()) {
      using Sorted =
          decltype(detail::sorted_fields_of<Rec>(std::make_index_sequence<field_count<Rec>()>{}));
      detail::write_in_order<Rec, Sorted>(w, v, std::make_index_sequence<field_count<Rec>()>{});
      return;
    }
    detail::for_each_field(Record<Rec>::fields, [&](const auto& f, auto index) {
      detail::write_field<decltype(index)::value>(w, f, v);
    });
  }

  static nlohmann::json to_value(const Rec& v) {
    nlohmann::json out = nlohmann::json::object();
    detail::for_each_field(Record<Rec>::fields, [&](const auto& f, auto) {
      if (f.skip_write) return;
      using T = typename std::decay_t<decltype(f)>::value_type;
      const T& value = v.*(f.member);
      if constexpr (is_optional<T>::value) {
        if (!value && !f.write_null) return;
      }
      if constexpr (requires { value.empty(); }) {
        if (f.skip_empty && value.empty()) return;
      }
      out[std::string(f.name)] = std::decay_t<decltype(f)>::codec::to_value(value);
    });
    return out;
  }
};

}  // namespace bm::json
