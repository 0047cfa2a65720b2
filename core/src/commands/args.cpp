/*
 * Turns a command's JSON arguments into typed values, so that handlers never touch the JSON types
 * themselves. Every look-up by key ends in find, which gives a pointer into the arguments; the
 * typed readers test the type behind it and copy the value out. A value of the wrong type is
 * mostly treated like a missing key, and only require_str turns that into an error. The numeric
 * readers share arg_count, and the list readers share json_string_list.
 */
#include "commands/args.h"

#include <limits>

#include "encoding/text_trim.h"

namespace bm::args {

const nlohmann::json* find(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  // The pointer handed back refers to the value inside `args`, so it is valid only while `args`
  // lives and is not changed.
  const auto& obj = args.get_ref<const nlohmann::json::object_t&>();
  auto it = obj.find(std::string(key));
  return it == obj.end() ? nullptr : &it->second;
}

std::optional<std::string> arg_str(const nlohmann::json& args, std::string_view key) {
  const auto* v = find(args, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

Result<std::string> require_str(const nlohmann::json& args, std::string_view key) {
  auto v = arg_str(args, key);
  if (!v || v->empty()) return CoreError::message("нужен " + std::string(key));
  return std::move(*v);
}

std::optional<bool> arg_bool(const nlohmann::json& args, std::string_view key) {
  const auto* v = find(args, key);
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<uint64_t> arg_count(const nlohmann::json& args, std::string_view key) {
  const auto* v = find(args, key);
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  // The JSON library keeps signed and unsigned integers apart: a value built from a signed 5 fails
  // the test above and is accepted here. A float such as 5.0 fails both and is absent.
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return v->get<uint64_t>();
  return std::nullopt;
}

uint64_t arg_u64(const nlohmann::json& args, std::string_view key) {
  return arg_count(args, key).value_or(0);
}

std::vector<std::string> arg_str_list(const nlohmann::json& args, std::string_view key) {
  return json_string_list(find(args, key)).value_or(std::vector<std::string>{});
}

std::optional<std::vector<std::string>> json_string_list(const nlohmann::json* value) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *value) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<nlohmann::json> arg_offer_id(const nlohmann::json& args) {
  const auto* v = find(args, "offer_id");
  if (v == nullptr) return std::nullopt;
  if (v->is_null() || v->is_number()) return *v;
  if (!v->is_string()) return std::nullopt;
  const std::string trimmed = trim_unicode(v->get_ref<const std::string&>());
  std::string_view text = trimmed;
  // Only one sign is dropped: "+42" gives 42, "++42" stops at the second plus, and "+" alone is
  // left empty and refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently. With value
    // 1844674407370955161 the digit 5 still fits, giving 18446744073709551615, while 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return nlohmann::json(value);
}

nlohmann::json copy_body_keys(const nlohmann::json& args,
                              std::initializer_list<std::string_view> keys) {
  nlohmann::json out = nlohmann::json::object();
  for (std::string_view key : keys) {
    if (const auto* v = find(args, key)) out[std::string(key)] = *v;
  }
  return out;
}

std::optional<std::string> upload_file_name(const nlohmann::json& args) {
  if (auto name = arg_str(args, "name")) return name;
  auto path = arg_str(args, "path");
  if (!path) return std::nullopt;
  // A view into `path`, which outlives it; "/docs/a.txt/" is cut to "/docs/a.txt" and then gives
  // "a.txt".
  std::string_view p = *path;
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  auto slash = p.rfind('/');
  std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  if (last.empty() || last == "..") return std::nullopt;
  return std::string(last);
}

}  // namespace bm::args
