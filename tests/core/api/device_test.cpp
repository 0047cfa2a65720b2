/*
 * Pins the JSON forms of Device, of the DeviceInfo inside it, and of the platform names. On
 * reading, the DeviceInfo keys sit in the same object as the device's own keys, so one text fills
 * both levels. Writing is tested for DeviceInfo alone, and that output is read back to show that
 * the two directions agree. Platform names are a closed set where a stranger is an error, while an
 * unfamiliar status is accepted as Unrecognised.
 */
#include "api/device.h"

#include <gtest/gtest.h>

#include "core/api/python_keys.h"
#include "core/api/record_cases.h"
#include "instance/service.h"

namespace bm::api {
namespace {

using test::MessageCase;

// Holds the four required members without braces, so that it can be extended. Texts that must lack
// one of them or change one are written out in full instead.
constexpr const char* kInfo =
    R"("platform":"aurora","name":"Phone","app_version":"1.2","os_version":"Aurora 5 aarch64")";

// Takes further members as raw JSON with no leading comma; the comma is added only when there is
// something to follow. Passing `"name":"again"` therefore yields a second name, which is how the
// duplicate row is made.
std::string device(const std::string& rest) {
  return "{" + std::string(kInfo) + (rest.empty() ? "" : ",") + rest + "}";
}

// A null leaves an optional field unset but still counts as an appearance, so
// `"status":null,"status":"active"` is a duplicate. When several required keys are absent, one is
// named: a text without name and os_version reports name. An array is refused for the device
// itself, although the push token inside it may be one.
TEST(DeviceRead, Table) {
  const std::string kPlatforms = "one of `macos`, `windows`, `linux`, `ios`, `android`, `aurora`";
  std::vector<MessageCase<Device>> cases = {
      {device(""), "",
       [](const Device& d) {
         EXPECT_EQ(d.info.platform, Platform::Aurora);
         EXPECT_EQ(d.info.name, "Phone");
         EXPECT_EQ(d.info.app_version, "1.2");
         EXPECT_EQ(d.info.os_version, "Aurora 5 aarch64");
         // Checks on optionals from here on: the keys were absent, so nothing may be set.
         EXPECT_FALSE(d.info.install_id);
         EXPECT_FALSE(d.info.push);
         EXPECT_FALSE(d.device_id);
         EXPECT_FALSE(d.status);
         EXPECT_FALSE(d.registered_at);
         EXPECT_FALSE(d.last_seen_at);
       }},
      {device(
           R"("device_id":"d1","status":"wipe_pending","registered_at":"2024-05-01T12:00:00+03:00",)"
           R"("last_seen_at":"2024-05-01 12:00:00","install_id":"i1","push":{"provider":"p","token":"t"},)"
           R"("unknown":{"deep":[1,2,{"x":null}]})"),
       "",
       [](const Device& d) {
         EXPECT_EQ(d.device_id, "d1");
         EXPECT_EQ(d.status, DeviceStatus::WipePending);
         // The offset is applied and dropped: 12:00 at +03:00 becomes 09:00 UTC. The next time has
         // no offset and is taken as UTC already.
         EXPECT_EQ(format_timestamp(*d.registered_at), "2024-05-01T09:00:00+00:00");
         EXPECT_EQ(format_timestamp(*d.last_seen_at), "2024-05-01T12:00:00+00:00");
         EXPECT_EQ(d.info.install_id, "i1");
         // Stops this check before the dereferences below, which would be undefined on an unset
         // push.
         ASSERT_TRUE(d.info.push);
         EXPECT_EQ(d.info.push->provider, "p");
         EXPECT_EQ(d.info.push->token, "t");
       }},
      {device(R"("status":"suspended")"), "",
       [](const Device& d) { EXPECT_EQ(d.status, DeviceStatus::Unrecognised); }},
      {device(R"("status":"Active")"), "",
       [](const Device& d) { EXPECT_EQ(d.status, DeviceStatus::Unrecognised); }},
      {device(R"("status":null,"device_id":null,"install_id":null,"push":null)"), "",
       [](const Device& d) {
         EXPECT_FALSE(d.status);
         EXPECT_FALSE(d.device_id);
         EXPECT_FALSE(d.info.install_id);
         EXPECT_FALSE(d.info.push);
       }},
      {device(R"("registered_at":"","last_seen_at":null)"), "",
       [](const Device& d) {
         // An empty time text means unset, just as null does, whereas other text that does not
         // parse, such as "soon", is an error.
         EXPECT_FALSE(d.registered_at);
         EXPECT_FALSE(d.last_seen_at);
       }},
      {device(R"("push":["p","t"])"), "",
       [](const Device& d) { EXPECT_EQ(d.info.push->token, "t"); }},
      {device(R"("registered_at":"soon")"), "время не разобралось: soon"},
      {device(R"("registered_at":5)"), "invalid type: integer `5`, expected a string"},
      {R"({"platform":"Aurora","name":"n","app_version":"a","os_version":"o"})",
       "unknown variant `Aurora`, expected " + kPlatforms},
      {R"({"platform":5,"name":"n","app_version":"a","os_version":"o"})",
       "invalid type: integer `5`, expected string or map"},
      {R"({"platform":null,"name":"n","app_version":"a","os_version":"o"})",
       "invalid type: null, expected string or map"},
      {R"({"platform":["linux"],"name":"n","app_version":"a","os_version":"o"})",
       "invalid type: sequence, expected string or map"},
      {R"({"platform":"linux","app_version":"a"})", "missing field `name`"},
      {R"({"platform":"linux","name":"n","app_version":"a"})", "missing field `os_version`"},
      {R"({"name":"n","app_version":"a","os_version":"o"})", "missing field `platform`"},
      {device(R"("push":{"provider":"p"})"), "missing field `token`"},
      {device(R"("push":["p"])"), "invalid length 1, expected struct PushToken with 2 elements"},
      {device(R"("push":"p")"), "invalid type: string \"p\", expected struct PushToken"},
      {device(R"("device_id":"a","device_id":"b")"), "duplicate field `device_id`"},
      {device(R"("status":null,"status":"active")"), "duplicate field `status`"},
      {device(R"("name":"again")"), "duplicate field `name`"},
      {R"(["linux","n","a","o"])", "invalid type: sequence, expected struct Device"},
      {R"(null)", "invalid type: null, expected struct Device"},
  };
  test::run_message_cases(cases);
}

// The platform may also come as an object with one key and a null value, the key being the name.
TEST(DeviceRead, OneKeyObjectPlatform) {
  Device d;
  json::Error e;
  ASSERT_TRUE(json::from_text(
      std::string_view(
          R"({"platform":{"ios":null},"name":"n","app_version":"a","os_version":"o"})"),
      d, e))
      << e.describe();
  EXPECT_EQ(d.info.platform, Platform::Ios);
}

// The absent platform is reported at the closing brace, column 20, after the unknown key "x" has
// been passed over. app_version and os_version are absent too, but platform is the one named.
TEST(DeviceRead, InfoErrorsArePlacedAtTheEndOfTheObject) {
  Device d;
  json::Error e;
  ASSERT_FALSE(json::from_text(std::string_view(R"({"name":"n",  "x":1})"), d, e));
  EXPECT_EQ(e.describe(), "missing field `platform` at line 1 column 20");
}

// The index follows the order of this array, 0 to 5, and -1 means no match. "device_id" gives -1
// because it belongs to Device, not to the info part.
TEST(DeviceInfoField, MatchesExactly) {
  const char* keys[] = {"platform", "name", "app_version", "os_version", "install_id", "push"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(device_info_field(keys[i]), i);
  EXPECT_EQ(device_info_field("Platform"), -1);
  EXPECT_EQ(device_info_field("device_id"), -1);
}

TEST(PlatformName, Table) {
  struct Row {
    const char* text;
    // Unset marks a text that must be refused.
    std::optional<Platform> value;
  };
  Row rows[] = {
      {"macos", Platform::Macos}, {"windows", Platform::Windows}, {"linux", Platform::Linux},
      {"ios", Platform::Ios},     {"android", Platform::Android}, {"aurora", Platform::Aurora},
      {"Aurora", std::nullopt},   {"AURORA", std::nullopt},       {"", std::nullopt},
      {"aurora ", std::nullopt}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // Left without a value, so it may be read only after platform_from_name has returned true; the
    // branch below keeps to that.
    Platform p;
    std::string error;
    bool ok = platform_from_name(row.text, p, error);
    EXPECT_EQ(ok, row.value.has_value());
    if (ok) {
      EXPECT_EQ(p, *row.value);
      // The JSON form is the same name in quotes, so names survive a round trip.
      EXPECT_EQ(json::to_text(p), "\"" + std::string(row.text) + "\"");
    } else {
      // The refused text is quoted unchanged, including an empty one or a trailing blank, followed
      // by the accepted names in a fixed order.
      EXPECT_EQ(error,
                "unknown variant `" + std::string(row.text) +
                    "`, expected one of `macos`, `windows`, `linux`, `ios`, `android`, `aurora`");
    }
  }
  // The service's platform is this one enumeration.
  static_assert(std::is_same_v<bm::Platform, Platform>);
}

// Unset install_id and push are left out of the body entirely, not written as null. Keys come out
// in alphabetical order, so setting the two fields later places them between the others instead of
// at the end.
TEST(DeviceInfoWrite, GoldenBodies) {
  DeviceInfo info{Platform::Linux, "Phone", "1.2", "Linux x86_64", std::nullopt, std::nullopt};
  std::string bare = json::dump(info.to_value());
  EXPECT_EQ(
      bare,
      R"({"app_version":"1.2","name":"Phone","os_version":"Linux x86_64","platform":"linux"})");
  // Whole maps are compared, so this also shows that the bare body has no nested object.
  EXPECT_EQ(test::python_key_orders(bare),
            (test::KeyOrders{{"", {"app_version", "name", "os_version", "platform"}}}));
  info.install_id = "i";
  info.push = PushToken{"p", "t"};
  EXPECT_EQ(json::dump(info.to_value()),
            R"({"app_version":"1.2","install_id":"i","name":"Phone","os_version":"Linux x86_64",)"
            R"("platform":"linux","push":{"provider":"p","token":"t"}})");
}

// The writer omits unset fields, so the reader has to accept their absence; this ties the two
// together. DeviceInfo is read here on its own, without a Device around it.
TEST(DeviceInfoRead, RegistrationBodyReadsBack) {
  DeviceInfo info{Platform::Android, "n", "a", "o", std::nullopt, std::nullopt};
  DeviceInfo back;
  json::Error e;
  ASSERT_TRUE(json::from_text(json::dump(info.to_value()), back, e)) << e.describe();
  EXPECT_EQ(back.platform, Platform::Android);
  EXPECT_FALSE(back.install_id);
  EXPECT_FALSE(back.push);
}

}  // namespace
}  // namespace bm::api
