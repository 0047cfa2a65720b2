#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace bm::args {

// Readers of one command argument (a key of the request's arguments object,
// matched exactly). None of them changes the arguments.

// The text as sent (the empty text included); absent for any other JSON type.
std::optional<std::string> arg_str(const nlohmann::json& args, std::string_view key);
// A non-empty text, else "нужен {key}".
Result<std::string> require_str(const nlohmann::json& args, std::string_view key);
// JSON true or false; anything else is absent.
std::optional<bool> arg_bool(const nlohmann::json& args, std::string_view key);
// A JSON integer of 0 or more; anything else gives 0.
uint64_t arg_u64(const nlohmann::json& args, std::string_view key);
// A JSON integer of 0 or more, else absent (for numbers with their own default).
std::optional<uint64_t> arg_count(const nlohmann::json& args, std::string_view key);
// The text items of an array in order (other items skipped); not an array: empty.
std::vector<std::string> arg_str_list(const nlohmann::json& args, std::string_view key);
// `offer_id`: a JSON number unchanged, null as null, or a text of decimal digits
// (blanks around and one leading "+" allowed) that fits 64 bits; else absent.
std::optional<nlohmann::json> arg_offer_id(const nlohmann::json& args);
// A new object with every listed key that is present, its value unchanged.
nlohmann::json copy_body_keys(const nlohmann::json& args,
                              std::initializer_list<std::string_view> keys);
// The text items of an array value in order; absent when not an array.
std::optional<std::vector<std::string>> json_string_list(const nlohmann::json* value);

// The required-argument check: passes a present value on, or fails with the
// fixed text of that argument ("нужен server"). The empty text passes.
template <class T>
Result<T> require_arg(std::optional<T> value, std::string_view text) {
  if (value) return std::move(*value);
  return CoreError::message(std::string(text));
}

// The file name of upload_file: `name` when it is a JSON text, else the last
// component of `path` (trailing slashes ignored); absent when `path` is empty,
// the root, or ends in a step to the parent folder.
std::optional<std::string> upload_file_name(const nlohmann::json& args);

// The value under `key`, or nullptr.
const nlohmann::json* find(const nlohmann::json& args, std::string_view key);

}  // namespace bm::args
