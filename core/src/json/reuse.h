#pragma once

// Reading a record again into the same object: a listing reads page after
// page into one page, and the texts and lists of the items read before keep
// their room, so that an item of the next page costs no allocation where its
// texts fit.
//
// reread_text(text, out, error) reads exactly what from_text reads (the same
// values, the same errors at the same places) and leaves `out` exactly as a
// fresh object would be after from_text, whatever it held before:
// - a record's fields that the text does not give are set back to the
//   values of a record made with no arguments (optional fields to none);
// - a list of records reads its items into the items it holds, adds the
//   ones beyond them and drops the ones the text no longer has;
// - an optional text or record that holds a value is read into that value;
// - a generic value read again as the same kind keeps its room: a text
//   its storage, an array its elements, an object the entries of the keys
//   given again (the others are dropped).
// Everything else is read by its own codec, as from_text does, which
// replaces the value it reads. Fields with a codec of their own are read by
// that codec.

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/record.h"

namespace bm::json {

template <class T>
struct Reread {
  static bool read(Reader& r, T& out) { return Codec<T>::read(r, out); }
};

namespace detail {

template <class Field, class Rec>
bool reread_field(Reader& r, const Field& field, Rec& out) {
  using T = typename Field::value_type;
  if constexpr (std::is_same_v<typename Field::codec, Codec<T>>) {
    return Reread<T>::read(r, out.*(field.member));
  } else {
    return Field::codec::read(r, out.*(field.member));
  }
}

// The record a field falls back to when the text does not give it.
template <class Rec>
const Rec& fresh_record() {
  static const Rec fresh{};
  return fresh;
}

}  // namespace detail

// Fills a record read before: each field given is read again into what it
// holds, each field not given is set back to its fresh value.
struct RereadFields {
  template <class Field, class Rec>
  static bool read(Reader& r, const Field& field, Rec& out) {
    return detail::reread_field(r, field, out);
  }
  template <class Field, class Rec>
  static void absent(const Field& field, Rec& out) {
    if constexpr (is_optional<typename Field::value_type>::value) {
      (out.*(field.member)).reset();
    } else {
      out.*(field.member) = detail::fresh_record<Rec>().*(field.member);
    }
  }
};

template <DescribedRecord Rec>
struct Reread<Rec> {
  static bool read(Reader& r, Rec& out) { return read_record<Rec, RereadFields>(r, out); }
};

template <>
struct Reread<nlohmann::json> {
  static bool read(Reader& r, nlohmann::json& out);
};

template <class T>
concept ReadAgainInPlace = DescribedRecord<T> || std::is_same_v<T, nlohmann::json>;

template <ReadAgainInPlace T>
struct Reread<std::vector<T>> {
  static bool read(Reader& r, std::vector<T>& out) {
    int c = r.peek_ws();
    if (c == -1) return r.fail_peek("EOF while parsing a value");
    if (c != '[') return r.fail_invalid_type("a sequence");
    if (!r.enter()) return false;
    size_t count = 0;
    bool first = true;
    for (;;) {
      bool has;
      if (!r.next_element(has, first)) return fail_in_seq(r, out, count);
      if (!has) break;
      const bool ok = count < out.size() ? Reread<T>::read(r, out[count])
                                         : Codec<T>::read(r, out.emplace_back());
      if (!ok) return fail_in_seq(r, out, count);
      ++count;
    }
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(count), out.end());
    r.leave();
    return r.end_array();
  }

 private:
  static bool fail_in_seq(Reader& r, std::vector<T>& out, size_t count) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(count), out.end());
    r.recover_end(']');
    return false;
  }
};

template <class T>
requires(std::is_same_v<T, std::string> || ReadAgainInPlace<T>) struct Reread<std::optional<T>> {
  static bool read(Reader& r, std::optional<T>& out) {
    if (!out) return Codec<std::optional<T>>::read(r, out);
    bool is_null;
    if (!r.read_null_or(is_null)) return false;
    if (is_null) {
      out.reset();
      return true;
    }
    return Reread<T>::read(r, *out);
  }
};

// Reads a whole text as one T into `out`, keeping the room of what `out`
// held (see above): the value, then nothing but whitespace. On failure
// `error` holds the message and its place, and `out` holds no more than a
// part of the text.
template <class T>
bool reread_text(std::string_view text, T& out, Error& error) {
  Reader r(text);
  if (!Reread<T>::read(r, out) || !r.finish()) {
    error = r.take_error();
    return false;
  }
  return true;
}

}  // namespace bm::json
