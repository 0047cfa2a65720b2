// The wire form of the operations in the cases that the server stand-in does
// not reach: identifiers that hold URL syntax, query values that need
// encoding, optional query pairs and body keys, and "." or ".." identifiers,
// which are refused before anything is sent.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

#include "client/ops/account.h"
#include "client/ops/directory.h"
#include "client/ops/external.h"
#include "client/ops/sharing.h"
#include "client/ops/social.h"
#include "client/ops/versions.h"
#include "core/support/client_fixture.h"

namespace bm::client {

using namespace bm::test;
namespace {

using nlohmann::json;

// One operation to run and the request it must produce. The URL and the body are compared, but not
// the HTTP method.
struct WireCase {
  const char* name;
  std::function<void(ApiClient&)> call;
  std::string target;  // after the API base
  std::string body;    // exact text; empty: none
};

// Lets the test framework print a failing case by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const WireCase& c) { return out << c.name; }

// An identifier made of URL syntax: it must stay one path segment.
const std::string kOdd = "a/b?c#d e%";
// In a path segment "/" becomes %2F, "?" %3F, "#" %23, a space %20 and "%" itself %25. It must be
// defined above kWire, whose targets are built from it during initialization in order of
// definition.
const std::string kOddSegment = "a%2Fb%3Fc%23d%20e%25";

// Takes a result of whatever type and ignores it: these cases judge the request, so it does not
// matter whether an operation accepts the fixed answer.
template <class T>
void drop(T&&) {}

// Query values use form encoding, unlike path segments: a space is "+", so "a b&c=я" becomes
// "a+b%26c%3D%D1%8F". An absent optional leaves its pair out, while an empty string still sends
// "q=". Some operations keep the "?" even with no pairs after it, as in "directory?". JSON keys
// are expected in alphabetical order, and text such as " x " or "Edit " must go out untrimmed.
const WireCase kWire[] = {
    {"ShareIdStaysOneSegment", [](ApiClient& c) { drop(run(update_share(c, kOdd, "viewer"))); },
     "shares/" + kOddSegment, R"({"role":"viewer"})"},
    {"NodeIdStaysOneSegment", [](ApiClient& c) { drop(run(node_shares(c, kOdd))); },
     "nodes/" + kOddSegment + "/shares", ""},
    {"LinkIdStaysOneSegment", [](ApiClient& c) { drop(run(disable_link_email_code(c, kOdd))); },
     "links/" + kOddSegment + "/email-code?", ""},
    {"CommentIdStaysOneSegment", [](ApiClient& c) { drop(run(delete_comment(c, kOdd))); },
     "comments/" + kOddSegment, ""},
    {"ConnectionIdStaysOneSegment", [](ApiClient& c) { drop(run(external_items(c, kOdd, ""))); },
     "external/" + kOddSegment + "/items?path=", ""},
    {"GroupIdIsOneSegmentForRepresentatives",
     [](ApiClient& c) { drop(run(counterparty_representatives(c, kOdd))); },
     "counterparties/" + kOddSegment + "/representatives?", ""},
    {"GroupIdIsAQueryValueForMembers", [](ApiClient& c) { drop(run(ldap_group_members(c, kOdd))); },
     "ldap-groups/members?id=a%2Fb%3Fc%23d+e%25", ""},
    {"TrashIdStaysOneSegment", [](ApiClient& c) { drop(run(restore_from_trash(c, kOdd))); },
     "trash/" + kOddSegment + "/restore", "{}"},

    {"DirectorySearchWithoutPairs",
     [](ApiClient& c) { drop(run(directory_search(c, std::nullopt, std::nullopt))); }, "directory?",
     ""},
    {"DirectorySearchWithEmptyText",
     [](ApiClient& c) { drop(run(directory_search(c, "", std::nullopt))); }, "directory?q=", ""},
    {"SearchTextIsOneFormValue",
     [](ApiClient& c) { drop(run(directory_search(c, "a b&c=я", "group"))); },
     "directory?q=a+b%26c%3D%D1%8F&kind=group", ""},
    {"MembersWithCursor", [](ApiClient& c) { drop(run(directory_members(c, "", "x y"))); },
     "directory/members?path=&cursor=x+y&limit=50", ""},
    {"CounterpartiesLargestOffset",
     [](ApiClient& c) { drop(run(counterparties(c, "", std::numeric_limits<uint64_t>::max()))); },
     "counterparties?q=&limit=50&offset=18446744073709551615", ""},
    {"CommentsWithCursor", [](ApiClient& c) { drop(run(comments(c, "n1", "c/2"))); },
     "nodes/n1/comments?cursor=c%2F2", ""},
    {"TagNodesWithCursor", [](ApiClient& c) { drop(run(tag_nodes(c, "t1", ""))); },
     "tags/t1/nodes?cursor=", ""},
    {"ServerInfoWithTenant", [](ApiClient& c) { drop(run(server_info_with_date(c, "acme"))); },
     "server-info?tenant=acme", ""},

    {"TagWithEmptyColour", [](ApiClient& c) { drop(run(create_tag(c, " x ", ""))); }, "tags",
     R"({"color":"","name":" x "})"},
    {"NoTagIds", [](ApiClient& c) { drop(run(set_node_tags(c, "n1", {}))); }, "nodes/n1/tags",
     R"({"tag_ids":[]})"},
    {"EmptySubscription", [](ApiClient& c) { drop(run(set_subscription(c, "n1", {}, {}))); },
     "nodes/n1/subscription", R"({"channels":[],"events":[]})"},
    {"ReadAllSendsNoIds",
     [](ApiClient& c) {
       // The ids are given on purpose: with the flag set they must be left out of the body. The
       // next case shows the reverse, where an empty list without the flag is still sent as
       // "ids":[].
       drop(run(mark_notifications_read(c, {"1", "2", "3"}, true)));
     },
     "notifications/read", R"({"all":true})"},
    {"ReadNoneSendsEmptyIds",
     [](ApiClient& c) { drop(run(mark_notifications_read(c, {}, false))); }, "notifications/read",
     R"({"ids":[]})"},
    {"CopyWithParentOnly",
     [](ApiClient& c) { drop(run(copy_node(c, "n1", "p1", std::nullopt, std::nullopt))); },
     "nodes/n1/copy", R"({"parent_id":"p1"})"},
    {"CopyWithNameAndRule",
     [](ApiClient& c) {
       // Both optional values are set, so their keys join "parent_id"; in the case above, where
       // they are absent, the keys are missing rather than null.
       drop(run(copy_node(c, "n1", "p1", "копия", api::OnConflict::NewVersion)));
     },
     "nodes/n1/copy", R"({"name":"копия","on_conflict":"new_version","parent_id":"p1"})"},
    {"HandedInEmptyBody", [](ApiClient& c) { drop(run(create_link(c, "n1", json::object()))); },
     "nodes/n1/links", "{}"},
    {"OfficeModeAsGiven", [](ApiClient& c) { drop(run(office_session(c, "n1", "Edit "))); },
     "nodes/n1/office-session", R"({"mode":"Edit "})"},
};

class OpsWire : public ::testing::TestWithParam<WireCase> {};

// Runs one row against a fresh signed-in client with a fake transport, then compares the single
// recorded request as exact text. Key order, spacing and a trailing "?" therefore all count.
TEST_P(OpsWire, GoesOutAsWritten) {
  const WireCase& c = GetParam();
  Fixture f;
  f.sign_in(3600);
  // The answer has to be queued before the call, because the operation runs to its end inside it.
  f.transport->api.push_back(ok("{}"));
  c.call(*f.client);
  auto sent = f.transport->api_requests();
  // Must be fatal, since the next lines index the first request; it also catches an operation that
  // sends a second one.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "https://drive.example/api/client/v1/" + c.target);
  EXPECT_EQ(sent[0].body, c.body);
}

// Row names become test names, so they have to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Ops, OpsWire, ::testing::ValuesIn(kWire),
                         [](const auto& info) { return std::string(info.param.name); });

// A "." or ".." identifier would name another resource once an address
// resolver has removed or climbed it; no request goes out for it.
TEST(OpsWireDots, DotIdentifiersAreRefusedBeforeSending) {
  for (const char* id : {".", ".."}) {
    SCOPED_TRACE(id);
    Fixture f;
    f.sign_in(3600);
    std::vector<std::optional<CoreError>> errors;
    // Generic because the operations return results of different types. Each is reduced to its
    // error, or to nullopt on success, so one loop can check them together afterwards.
    auto keep = [&errors](auto r) {
      errors.push_back(r.ok() ? std::nullopt : std::optional(r.error()));
    };
    // No answer is queued for these calls, as none of them should get as far as the transport. A
    // new operation that puts an identifier into its path can be added to this list.
    keep(run(node_shares(*f.client, id)));
    keep(run(delete_share(*f.client, id)));
    keep(run(decline_share(*f.client, id)));
    keep(run(update_link(*f.client, id, json::object())));
    keep(run(sync_ldap_share(*f.client, id)));
    keep(run(counterparty_representatives(*f.client, id)));
    keep(run(delete_comment(*f.client, id)));
    keep(run(office_session(*f.client, id, "view")));
    keep(run(external_download(*f.client, id, "/a", "/tmp/never-written")));
    keep(run(external_upload(*f.client, id, "/a", "/etc/hostname")));
    keep(run(external_delete(*f.client, id, "/a", true)));
    keep(run(versions(*f.client, id)));
    keep(run(copy_node(*f.client, id, "p", std::nullopt, std::nullopt)));
    // Only the presence of an error is checked, not its kind or text.
    for (const auto& e : errors) EXPECT_TRUE(e.has_value());
    EXPECT_TRUE(f.transport->sent().empty());
  }
}

// The answers that the server stand-in does not give on its own.
TEST(OpsAnswers, PagesOfStoragesAndVersions) {
  // `items` and `cursor` count only for rows that succeed. An error of "?" asks for a Contract
  // error without checking its text.
  struct Row {
    const char* body;
    size_t items;
    std::optional<std::string> cursor;
    std::string error;  // a text the Contract error holds; empty: success
  };
  const std::string storage = R"({"id":"s1","kind":"personal","title":"Мои","root_id":"r1"})";
  // Missing keys fall back to an empty page, a null cursor equals no cursor, and the unknown
  // "total" is ignored. A page may also come as an array in field order, so [[], "k3"] means no
  // items and cursor "k3". Repeated keys are refused even when both values are valid. Surrounding
  // spaces are allowed, but other text after the JSON is not, and neither is an empty body.
  const Row rows[] = {
      {"{}", 0, std::nullopt, ""},
      {R"({"items":[],"next_cursor":null})", 0, std::nullopt, ""},
      {R"( {"items":[)"
       ""
       "{\"id\":\"s1\",\"kind\":\"personal\",\"title\":\"Мои\",\"root_id\":\"r1\"}"
       R"(],"total":1,"next_cursor":"k2"} )",
       1, "k2", ""},
      {R"({"items":[],"items":[]})", 0, std::nullopt, "duplicate field `items`"},
      {R"({"next_cursor":"a","next_cursor":"b"})", 0, std::nullopt,
       "duplicate field `next_cursor`"},
      {R"([[], "k3"])", 0, "k3", ""},
      {R"({"items":[]} x)", 0, std::nullopt, "?"},
      {"", 0, std::nullopt, "?"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    Fixture f;
    f.sign_in(3600);
    f.transport->api.push_back(ok(row.body));
    auto page = run(storages(*f.client));
    // One request is expected even for the row answering with cursor "k2": the operation does not
    // follow it.
    ASSERT_EQ(f.transport->api_requests().size(), 1u);
    EXPECT_EQ(f.transport->api_requests()[0].url, "https://drive.example/api/client/v1/storages");
    if (row.error.empty()) {
      ASSERT_TRUE(page.ok()) << page.error().display();
      EXPECT_EQ(page->items.size(), row.items);
      EXPECT_EQ(page->next_cursor, row.cursor);
    } else {
      // A fatal check here ends the whole test, so the rows after a failing one are not tried.
      ASSERT_FALSE(page.ok());
      EXPECT_EQ(page.error().kind(), CoreError::Kind::Contract);
      if (row.error != "?") {
        EXPECT_NE(page.error().display().find(row.error), std::string::npos);
      }
    }
  }
  Fixture f;
  f.sign_in(3600);
  f.transport->api.push_back(
      ok(R"({"items":[{"version_id":"v1","number":1,"size":3}],"next_cursor":"more"})"));
  auto listed = run(versions(*f.client, "n1"));
  // One page only: the cursor is handed back, nothing more is fetched.
  EXPECT_EQ(f.transport->api_requests().size(), 1u);
  if (listed.ok()) {
    EXPECT_EQ(listed->next_cursor, "more");
  } else {
    ADD_FAILURE() << listed.error().display();
  }
}

TEST(OpsAnswers, OfficeSessionForms) {
  // The two texts are compared only when `ok` is true; failing rows leave them empty.
  struct Row {
    const char* body;
    bool ok;
    const char* url;
    const char* expires_at;
  };
  // Both fields are required and must be strings, so null, a number or a missing key is refused,
  // as is a repeated key. Key order and unknown keys such as "x" do not matter. The array form
  // needs exactly two elements: one or three fail. The expiry is kept as plain text and not read
  // as a date, which is why "когда-нибудь" passes.
  const Row rows[] = {
      {R"({"url":"https://o/e","expires_at":"2026-01-01T00:00:00Z","mode":"view","x":[1]})", true,
       "https://o/e", "2026-01-01T00:00:00Z"},
      {R"(["https://o/e","когда-нибудь"])", true, "https://o/e", "когда-нибудь"},
      {R"( {"expires_at":"t","url":"u"} )", true, "u", "t"},
      {R"({"url":"u"})", false, "", ""},
      {R"({"url":"u","expires_at":null})", false, "", ""},
      {R"({"url":"u","url":"v","expires_at":"t"})", false, "", ""},
      {R"({"url":1,"expires_at":"t"})", false, "", ""},
      {R"(["u"])", false, "", ""},
      {R"(["u","t","w"])", false, "", ""},
      {"{}", false, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    Fixture f;
    f.sign_in(3600);
    f.transport->api.push_back(ok(row.body));
    auto got = run(office_session(*f.client, "n1", "view"));
    if (row.ok) {
      ASSERT_TRUE(got.ok()) << got.error().display();
      EXPECT_EQ(got->url, row.url);
      EXPECT_EQ(got->expires_at, row.expires_at);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().kind(), CoreError::Kind::Contract);
    }
  }
  // An empty object names the first key looked for.
  Fixture f;
  f.sign_in(3600);
  f.transport->api.push_back(ok("{}"));
  auto got = run(office_session(*f.client, "n1", "view"));
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().display().find("url"), std::string::npos) << got.error().display();
}

TEST(OpsAnswers, ServerTimeFromTheDateHeader) {
  // No `date` means the answer carries no Date header; no `secs` means that no server time may be
  // reported.
  struct Row {
    std::optional<std::string> date;
    std::optional<int64_t> secs;
  };
  // The first two rows name the same moment: 03:11:01 at +0300 is 00:11:01 GMT, which is
  // 1797639061 seconds after the Unix epoch. The second also shows that the weekday may be left
  // out. An ISO date is not accepted, nor is a valid date followed by a control character or a
  // no-break space.
  const Row rows[] = {
      {"Sat, 19 Dec 2026 00:11:01 GMT", 1797639061},
      {"19 Dec 2026 03:11:01 +0300", 1797639061},
      {std::nullopt, std::nullopt},
      {"2026-12-19T00:11:01Z", std::nullopt},
      {"Sat, 19 Dec 2026 00:11:01 GMT\x01", std::nullopt},
      {"Sat, 19 Dec 2026 00:11:01 GMT\xC2\xA0", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.date.value_or("(none)"));
    Fixture f;
    // The client gets a device id as well as tokens, so the header checks below show that this
    // operation leaves both out, not that there was nothing to send.
    f.sign_in(3600, "dev-1");
    Answer a = ok(R"({"product":"Brimsel","server_version":"2.0"})");
    if (row.date) a.headers.push_back({"Date", *row.date});
    f.transport->api.push_back(a);
    auto got = run(server_info_with_date(*f.client, std::nullopt));
    // A missing or unreadable date does not fail the operation: the server info still arrives,
    // just without a time.
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got->info.product, "Brimsel");
    if (row.secs) {
      ASSERT_TRUE(got->server_time.has_value());
      EXPECT_EQ(got->server_time->secs, *row.secs);
    } else {
      EXPECT_FALSE(got->server_time.has_value());
    }
    auto sent = f.transport->api_requests();
    ASSERT_EQ(sent.size(), 1u);
    // Never signed in, although the client holds tokens.
    EXPECT_EQ(sent[0].header_count("Authorization"), 0u);
    EXPECT_EQ(sent[0].header_count("x-bm-device"), 0u);
    // With no tenant the address ends without a "?", unlike the directory search with no pairs.
    EXPECT_EQ(sent[0].url, "https://drive.example/api/client/v1/server-info");
  }
}

TEST(OpsAnswers, AddShareReadsLeniently) {
  // An empty body, with status 204 or not, and JSON followed by other text both give null instead
  // of an error, whereas a page of storages with trailing text is refused. Whitespace around the
  // JSON is accepted, so the last row keeps its object.
  const std::pair<Answer, json> rows[] = {
      {status_answer(204), nullptr},
      {ok(""), nullptr},
      {ok("{\"id\":\"s1\"} trailing"), nullptr},
      {ok(" {\"id\":\"s1\"}\n"), json{{"id", "s1"}}},
  };
  for (const auto& [answer, expected] : rows) {
    SCOPED_TRACE(answer.body);
    Fixture f;
    f.sign_in(3600);
    f.transport->api.push_back(answer);
    auto got = run(add_share(*f.client, "n1", "u2", "viewer"));
    // The operation succeeds in each row, so a caller that needs the share's id has to check for
    // null itself, as id_of does with its object test.
    ASSERT_TRUE(got.ok()) << got.error().display();
    EXPECT_EQ(got.value(), expected);
  }
}

}  // namespace
}  // namespace bm::client
