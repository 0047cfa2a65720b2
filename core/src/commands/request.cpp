/*
 * Parses one request object in a single pass: the `cmd` string goes to its own field and every
 * other member into `args`. The outer function resets `out`, checks that the text opens an object
 * and turns the reader's stored fault into `error`. After a failure `out` may still hold the
 * members read before the fault.
 */
#include "commands/request.h"

namespace bm {

namespace {

bool read_members(json::Reader& r, Request& out) {
  bool seen_cmd = false;
  bool first = true;
  auto& args = out.args.get_ref<nlohmann::json::object_t&>();
  for (;;) {
    std::string_view key;
    bool has;
    if (!r.next_key(key, has, first)) return false;
    if (!has) break;
    if (key == "cmd") {
      if (seen_cmd) return r.fail_custom("duplicate field `cmd`");
      seen_cmd = true;
      if (!r.object_colon() || !r.read_string(out.cmd)) return false;
      continue;
    }
    // The key is only a view from the reader, so it is copied before the reader moves on to the
    // value.
    std::string k(key);
    if (!r.object_colon()) return false;
    nlohmann::json value;
    if (!r.parse_value(value)) return false;
    args.insert_or_assign(std::move(k), std::move(value));
  }
  if (!seen_cmd) return r.fail_custom("missing field `cmd`");
  return true;
}

}  // namespace

bool read_request(std::string_view text, Request& out, json::Error& error) {
  json::Reader r(text);
  out = Request{};
  bool ok = false;
  int c = r.peek_ws();
  if (c == -1) {
    r.fail_peek("EOF while parsing a value");
  } else if (c != '{') {
    r.fail_invalid_type("struct Request");
  } else if (r.enter()) {
    if (read_members(r, out)) {
      r.leave();
      ok = r.end_object();
    } else {
      r.recover_end('}');
    }
  }
  if (ok) ok = r.finish();
  if (!ok) error = r.take_error();
  return ok;
}

}  // namespace bm
