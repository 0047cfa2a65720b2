/*
 * Pins how a Policy is read from JSON, kept in memory and written back. A table of texts checks
 * the values read, the defaults of absent keys and the exact refusals. full_policy builds one
 * policy with every field set, and the writing, round trip and key order tests all start from it,
 * so their expected texts change together with it. Another test makes sure that a failed read
 * leaves nothing behind in the target.
 */
#include "api/policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "python_keys.h"
#include "record_cases.h"

namespace bm::api {
namespace {

using test::ReadCase;

// Gives depth opening brackets and as many closing ones, so nested_arrays(2) is [[]]. Inside an
// object the object is a level of its own: 126 arrays make the 127 levels that still read, and 127
// arrays make the 128 that are refused.
std::string nested_arrays(int depth) {
  return std::string(static_cast<size_t>(depth), '[') +
         std::string(static_cast<size_t>(depth), ']');
}

TEST(PolicyRecord, Reading) {
  // Null is taken differently by place. Every top-level key accepts it as absent, but inside a
  // part only the optional fields do; a plain boolean, text or list there refuses it. Number
  // ranges belong to the field: 300 is too large for a day, 4294967296 for parallel, and a number
  // with a fraction or an exponent counts as floating point even when it is whole, so 1e3 is
  // refused as 1000.0.
  std::vector<ReadCase<Policy>> cases = {
      {"empty object: every key absent", "{}", "", [](const Policy& p) { EXPECT_EQ(p, Policy{}); }},
      {"null reads as absent at every key",
       R"({"sync_allowed":null,"mount_allowed":null,"offline_allowed":null,"max_cache_mb":null,
           "transformed_cache_ttl_s":null,"require_device_lock":null,"mcp_allowed":null,
           "mass_delete_threshold":null,"wipe":null,"min_app_version":null,"report_interval_s":null,
           "upload":null,"bandwidth_limit_kbps":null,"conditional_access":null,"mfa":null,
           "sync_mode":null,"work_hours":null,"device_expires_at":null,"offline_grace_s":null,
           "office":null,"device_compliance":null})",
       "", [](const Policy& p) { EXPECT_EQ(p, Policy{}); }},
      {"plain values",
       R"({"sync_allowed":true,"mount_allowed":false,"max_cache_mb":18446744073709551615,
           "min_app_version":"2.4.0","wipe":false,"report_interval_s":0})",
       "",
       [](const Policy& p) {
         EXPECT_EQ(p.sync_allowed, true);
         // An empty optional equals neither true nor false, so this tells a policy that says no
         // from one that says nothing.
         EXPECT_EQ(p.mount_allowed, false);
         EXPECT_EQ(p.max_cache_mb, 18446744073709551615ull);
         EXPECT_EQ(p.min_app_version, "2.4.0");
         EXPECT_EQ(p.wipe, false);
         EXPECT_EQ(p.report_interval_s, 0u);
         // A key that is not in the text stays absent and does not turn into false.
         EXPECT_FALSE(p.offline_allowed.has_value());
       }},
      {"empty conditional_access takes the part's defaults", R"({"conditional_access":{}})", "",
       [](const Policy& p) {
         // Stops the check before the dereference below, which would be undefined on an empty
         // optional. An empty object is a present part, unlike null.
         ASSERT_TRUE(p.conditional_access.has_value());
         EXPECT_EQ(*p.conditional_access, ConditionalAccess{});
       }},
      {"free texts are carried unchanged",
       R"({"sync_mode":"Sideways ","device_expires_at":"not a time","conditional_access":{"mode":"STEP_UP"}})",
       "",
       [](const Policy& p) {
         // The trailing space and the unknown word both survive. These fields are plain text to
         // the reader, and whoever uses them has to interpret them.
         EXPECT_EQ(p.sync_mode, "Sideways ");
         EXPECT_EQ(p.device_expires_at, "not a time");
         EXPECT_EQ(p.conditional_access->mode, "STEP_UP");
       }},
      {"lists keep order and duplicates",
       R"({"upload":{"forbidden_extensions":["exe","EXE","exe"],"forbidden_names":["a\u0301"]}})",
       "",
       [](const Policy& p) {
         // No sorting, no merging of duplicates and no change of letter case: exe and EXE remain
         // separate entries.
         EXPECT_EQ(p.upload->forbidden_extensions, (std::vector<std::string>{"exe", "EXE", "exe"}));
         EXPECT_EQ(p.upload->forbidden_names, std::vector<std::string>{"a\xcc\x81"});
       }},
      {"parallel at the top of its range", R"({"upload":{"parallel":4294967295}})", "",
       [](const Policy& p) { EXPECT_EQ(p.upload->parallel, 4294967295u); }},
      {"days at both ends of their range, empty days", R"({"work_hours":{"days":[0,255]}})", "",
       [](const Policy& p) {
         EXPECT_EQ(p.work_hours->days, (std::vector<uint8_t>{0, 255}));
         // A missing plain text becomes empty, while a missing optional field such as outside
         // stays absent, so only the latter can be told from a value.
         EXPECT_EQ(p.work_hours->start, "");
         EXPECT_FALSE(p.work_hours->outside.has_value());
       }},
      {"empty days array", R"({"work_hours":{"days":[],"start":"09:00","end":"18:00"}})", "",
       [](const Policy& p) {
         EXPECT_TRUE(p.work_hours->days.empty());
         EXPECT_EQ(p.work_hours->end, "18:00");
       }},
      {"mfa keeps any value, a repeated inner key keeps its last value",
       R"({"mfa":{"required":false,"required":true,"reverify_days":30}})", "",
       [](const Policy& p) {
         // Inside a pass-through value the last of two equal keys wins. The fields of Policy and
         // of its parts follow the opposite rule and refuse a repeated key.
         EXPECT_EQ(*p.mfa, nlohmann::json::parse(R"({"required":true,"reverify_days":30})"));
       }},
      {"mfa as a plain string", R"({"mfa":"totp"})", "",
       [](const Policy& p) { EXPECT_EQ(*p.mfa, "totp"); }},
      {"unknown key with a nested mix is skipped, later keys read",
       R"({"future":{"a":[1,{"b":null},[[],{}]],"c":"x"},"wipe":true})", "",
       [](const Policy& p) { EXPECT_EQ(p.wipe, true); }},
      {"array form fills the first fields", "[true,false]", "",
       [](const Policy& p) {
         // Values go to fields by place, sync_allowed first and mount_allowed second. Comparing
         // with a whole Policy also proves that the other fields were left alone by the short
         // array.
         Policy want;
         want.sync_allowed = true;
         want.mount_allowed = false;
         EXPECT_EQ(p, want);
       }},
      {"array form of a part, short tail defaulted", R"({"upload":[10,["exe"]],"office":[true]})",
       "",
       [](const Policy& p) {
         // The same rule holds for parts: 10 goes to max_file_size and the list to
         // forbidden_extensions, and what the array does not reach takes its default.
         EXPECT_EQ(p.upload->max_file_size, 10u);
         EXPECT_EQ(p.upload->forbidden_extensions, std::vector<std::string>{"exe"});
         EXPECT_TRUE(p.upload->forbidden_names.empty());
         EXPECT_TRUE(p.office->mobile);
         // The one-element array stops at mobile, so the list behind it is empty.
         EXPECT_TRUE(p.office->view.empty());
       }},
      {"whitespace around the document", " \t\r\n{ \"wipe\" : true } \n", "",
       [](const Policy& p) { EXPECT_EQ(p.wipe, true); }},
      {"127 levels read", R"({"mfa":)" + nested_arrays(126) + "}", ""},

      // Refusals.
      {"repeated key", R"({"wipe":true,"wipe":true})",
       "duplicate field `wipe` at line 1 column 19"},
      {"repeated key, both null", R"({"wipe":null,"wipe":null})",
       "duplicate field `wipe` at line 1 column 19"},
      {"repeated key inside a part", R"({"office":{"view":[],"view":[]}})",
       "duplicate field `view` at line 1 column 27"},
      {"null for a plain boolean of a part", R"({"conditional_access":{"restricted":null}})",
       "invalid type: null, expected a boolean at line 1 column 40"},
      {"null for a list of a part", R"({"office":{"view":null}})",
       "invalid type: null, expected a sequence at line 1 column 22"},
      {"null for a plain text of a part", R"({"work_hours":{"start":null}})",
       "invalid type: null, expected a string at line 1 column 27"},
      {"day outside 0..255", R"({"work_hours":{"days":[1,2,300]}})",
       "invalid value: integer `300`, expected u8 at line 1 column 30"},
      {"negative cache limit", R"({"max_cache_mb":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 18"},
      {"fractional cache limit", R"({"max_cache_mb":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 19"},
      {"exponent cache limit", R"({"max_cache_mb":1e3})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 19"},
      {"parallel beyond 32 bits", R"({"upload":{"parallel":4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
      {"string for an optional boolean", R"({"wipe":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 13"},
      {"non-string element of a text list", R"({"upload":{"forbidden_names":["a",1]}})",
       "invalid type: integer `1`, expected a string at line 1 column 35"},
      {"a part that is a string", R"({"upload":"none"})",
       "invalid type: string \"none\", expected struct UploadPolicy at line 1 column 16"},
      {"a part that is a number", R"({"device_compliance":1})",
       "invalid type: integer `1`, expected struct DeviceCompliance at line 1 column 22"},
      {"array form with 22 elements",
       "[" +
           [] {
             // Policy has 21 fields, so the 22nd value is one too many even though it is null. The
             // bracket, 21 nulls and 20 commas take 105 bytes, the next comma is the 106th, and
             // the extra null starts at column 107, where the error is set.
             std::string s;
             for (int i = 0; i < 22; ++i) s += i ? ",null" : "null";
             return s;
           }() +
           "]",
       "trailing characters at line 1 column 107"},
      {"null document", "null", "invalid type: null, expected struct Policy at line 1 column 4"},
      {"string document", R"("policy")",
       "invalid type: string \"policy\", expected struct Policy at line 1 column 8"},
      {"number document", "7",
       "invalid type: integer `7`, expected struct Policy at line 1 column 1"},
      {"text after the document", R"({"wipe":true} x)", "trailing characters at line 1 column 15"},
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"128 levels refused", R"({"mfa":)" + nested_arrays(127) + "}",
       "recursion limit exceeded at line 1 column 134"},
  };
  // Syntax and depth are judged along with the fields. For the 128 levels, {"mfa": takes 7 bytes
  // and the 127th bracket stands at column 134, so the error falls on the very bracket that goes
  // one level too deep.
  test::run_read_cases(cases);
}

TEST(PolicyRecord, DeserializeLeavesNoPartialPolicy) {
  Policy p;
  // Gives the target an old value, so the test can tell a reset from a target that was never
  // touched.
  p.wipe = true;
  json::Error err;
  EXPECT_FALSE(Policy::deserialize(R"({"sync_allowed":true,"wipe":"x"})", p, err));
  // sync_allowed was read well before wipe failed, yet neither it nor the old wipe remains. A
  // caller that goes on after a failure sees an empty policy, never a mix of old and new rules.
  EXPECT_EQ(p, Policy{});
  // The message field holds the bare text; the line and column of the tables are not part of it.
  EXPECT_EQ(err.message, "invalid type: string \"x\", expected a boolean");

  // The same policy and error objects are used again, so an earlier failure must not spoil the
  // next read.
  ASSERT_TRUE(Policy::deserialize(R"({"sync_allowed":true})", p, err));
  EXPECT_EQ(p.sync_allowed, true);
}

// Sets all 21 fields, with values that differ where a mix-up would otherwise go unseen. The parts
// are filled by place, so the order of their members matters: moving a member of a matching type
// would put a value under another key without a compile error, and the "every key" row is where it
// would show.
Policy full_policy() {
  Policy p;
  p.sync_allowed = true;
  p.mount_allowed = false;
  p.offline_allowed = true;
  p.max_cache_mb = 512;
  p.transformed_cache_ttl_s = 3600;
  p.require_device_lock = true;
  p.mcp_allowed = false;
  p.mass_delete_threshold = 50;
  p.wipe = false;
  p.min_app_version = "2.0.0";
  p.report_interval_s = 900;
  // In member order: max_file_size, the two lists of extensions and names, block_size and
  // parallel. The absent block_size is there to show that a part writes null for it and does not
  // drop the key.
  p.upload = UploadPolicy{1024, {"exe"}, {"Thumbs.db"}, std::nullopt, 4};
  p.bandwidth_limit_kbps = 2048;
  // The two booleans stand at the ends, restricted first and block_download last, and differ so
  // that a swap would be seen.
  p.conditional_access = ConditionalAccess{true, "read_only", {"network"}, false};
  // The keys are unsorted on purpose, and 7.5 beside 7 shows that a fraction and a whole number
  // are both written as they came.
  p.mfa = nlohmann::json::parse(R"({"reverify_days":30,"required":true,"weight":7.5,"n":7})");
  p.sync_mode = "both";
  p.work_hours = WorkHours{{1, 2, 3}, "09:00", "18:00", std::nullopt, "Europe/Moscow"};
  p.device_expires_at = "2025-01-01";
  p.offline_grace_s = 86400;
  p.office = OfficePolicy{true, {"docx"}, {}};
  // The fields left absent here come out as null for files_blocked and min_app_version. That
  // min_app_version belongs to the part and is separate from the policy's own key of the same
  // name.
  p.device_compliance = DeviceCompliance{"1.0", std::nullopt, false, "none", true, std::nullopt};
  return p;
}

TEST(PolicyRecord, Writing) {
  struct Row {
    const char* name;
    Policy policy;
    std::string text;
  };
  // Present but with nothing set. Its row shows that such a part is written with all four of its
  // keys, so it does not read back as absent.
  Policy ca_only;
  ca_only.conditional_access = ConditionalAccess{};
  Policy mfa_only;
  mfa_only.mfa = nlohmann::json::parse(R"({"required":true,"reverify_days":30})");
  // These thirteen keys are written even when absent. The other eight, among them mfa, office and
  // work_hours, appear only when set. The text is already in byte order, so the rows with one more
  // key cannot just append to it: conditional_access belongs after the first key and mfa after
  // mcp_allowed.
  const std::string nulls13 =
      R"("bandwidth_limit_kbps":null,"mass_delete_threshold":null,"max_cache_mb":null,)"
      R"("mcp_allowed":null,"min_app_version":null,"mount_allowed":null,"offline_allowed":null,)"
      R"("report_interval_s":null,"require_device_lock":null,"sync_allowed":null,)"
      R"("transformed_cache_ttl_s":null,"upload":null,"wipe":null)";
  std::vector<Row> rows = {
      {"empty policy: the thirteen keys as null", Policy{}, "{" + nulls13 + "}"},
      {"empty conditional access part written whole", ca_only,
       R"({"bandwidth_limit_kbps":null,"conditional_access":{"block_download":false,"mode":null,"reasons":[],"restricted":false},)"
       R"("mass_delete_threshold":null,"max_cache_mb":null,"mcp_allowed":null,"min_app_version":null,)"
       R"("mount_allowed":null,"offline_allowed":null,"report_interval_s":null,"require_device_lock":null,)"
       R"("sync_allowed":null,"transformed_cache_ttl_s":null,"upload":null,"wipe":null})"},
      {"mfa comes back unchanged, keys sorted", mfa_only,
       R"({"bandwidth_limit_kbps":null,"mass_delete_threshold":null,"max_cache_mb":null,"mcp_allowed":null,)"
       R"("mfa":{"required":true,"reverify_days":30},"min_app_version":null,"mount_allowed":null,)"
       R"("offline_allowed":null,"report_interval_s":null,"require_device_lock":null,"sync_allowed":null,)"
       R"("transformed_cache_ttl_s":null,"upload":null,"wipe":null})"},
      {"every key", full_policy(),
       R"({"bandwidth_limit_kbps":2048,)"
       R"("conditional_access":{"block_download":false,"mode":"read_only","reasons":["network"],"restricted":true},)"
       R"("device_compliance":{"app_version":"1.0","app_version_ok":false,"disk_encryption":"none",)"
       R"("disk_encryption_required":true,"files_blocked":null,"min_app_version":null},)"
       R"("device_expires_at":"2025-01-01","mass_delete_threshold":50,"max_cache_mb":512,"mcp_allowed":false,)"
       R"("mfa":{"n":7,"required":true,"reverify_days":30,"weight":7.5},"min_app_version":"2.0.0",)"
       R"("mount_allowed":false,"office":{"edit":[],"mobile":true,"view":["docx"]},"offline_allowed":true,)"
       R"("offline_grace_s":86400,"report_interval_s":900,"require_device_lock":true,"sync_allowed":true,)"
       R"("sync_mode":"both","transformed_cache_ttl_s":3600,)"
       R"("upload":{"block_size":null,"forbidden_extensions":["exe"],"forbidden_names":["Thumbs.db"],)"
       R"("max_file_size":1024,"parallel":4},"wipe":false,)"
       R"("work_hours":{"days":[1,2,3],"end":"18:00","outside":null,"start":"09:00","timezone":"Europe/Moscow"}})"},
  };
  for (const auto& row : rows) {
    // Adds the row name to a failure, since the long one-line texts are hard to tell apart.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(json::dump(row.policy.serialize()), row.text);
  }
}

TEST(PolicyRecord, WrittenPolicyReadsBackTheSame) {
  Policy p = full_policy();
  Policy back;
  json::Error err;
  // Stops the test on a failed read; otherwise the comparison would only report an empty policy
  // against a full one. The nulls written for absent fields inside the parts must come back as
  // absent for the two to be equal.
  ASSERT_TRUE(Policy::deserialize(json::dump(p.serialize()), back, err)) << err.describe();
  EXPECT_EQ(back, p);
}

TEST(PolicyRecord, PythonSeesTheKeysInByteOrder) {
  // full_policy sets every field, so all 21 keys and the parts under them are in the text to be
  // looked up by path. The lists are exact: a new field breaks this test until its name is added
  // at its sorted place. Shorter names come before longer ones that begin with them, as
  // app_version before app_version_ok.
  auto orders = test::python_key_orders(json::dump(full_policy().serialize()));
  EXPECT_EQ(orders[""], (std::vector<std::string>{"bandwidth_limit_kbps",
                                                  "conditional_access",
                                                  "device_compliance",
                                                  "device_expires_at",
                                                  "mass_delete_threshold",
                                                  "max_cache_mb",
                                                  "mcp_allowed",
                                                  "mfa",
                                                  "min_app_version",
                                                  "mount_allowed",
                                                  "office",
                                                  "offline_allowed",
                                                  "offline_grace_s",
                                                  "report_interval_s",
                                                  "require_device_lock",
                                                  "sync_allowed",
                                                  "sync_mode",
                                                  "transformed_cache_ttl_s",
                                                  "upload",
                                                  "wipe",
                                                  "work_hours"}));
  EXPECT_EQ(orders["/upload"],
            (std::vector<std::string>{"block_size", "forbidden_extensions", "forbidden_names",
                                      "max_file_size", "parallel"}));
  EXPECT_EQ(orders["/conditional_access"],
            (std::vector<std::string>{"block_download", "mode", "reasons", "restricted"}));
  EXPECT_EQ(orders["/work_hours"],
            (std::vector<std::string>{"days", "end", "outside", "start", "timezone"}));
  EXPECT_EQ(orders["/office"], (std::vector<std::string>{"edit", "mobile", "view"}));
  EXPECT_EQ(
      orders["/device_compliance"],
      (std::vector<std::string>{"app_version", "app_version_ok", "disk_encryption",
                                "disk_encryption_required", "files_blocked", "min_app_version"}));
  // mfa was parsed with reverify_days first and n last. It leaves sorted like the fixed parts,
  // although its keys are not known to Policy.
  EXPECT_EQ(orders["/mfa"], (std::vector<std::string>{"n", "required", "reverify_days", "weight"}));
}

}  // namespace
}  // namespace bm::api
