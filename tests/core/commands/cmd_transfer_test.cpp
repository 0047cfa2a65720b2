// download_file and upload_file through bm_call against the devserver.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/args.h"
#include "core/commands/cmd_rows.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Checks downloads and uploads by comparing three things: the command's reply, the requests the
// devserver logged and the bytes on disk. Refusals run as rows on one instance, while the transfer
// tests seed nodes and look up their ids by path. Reading the request log empties it, so it has to
// be read after each call whose requests matter and before the next one. The rules for the upload
// name need no server and call args::upload_file_name directly. Both file helpers open in binary
// mode, so contents compare byte for byte.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An existing file is replaced. The stream closes on return, so a command called afterwards finds
// the whole content.
void write_all(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

TEST(CmdTransfer, ArgumentsAreCheckedAfterTheStorageInOrder) {
  InstanceFixture d;
  ASSERT_TRUE(d.ok()) << d.error();
  // The first row also lacks node_id and dest, yet gets the storage error, which proves the order.
  // After that the first missing argument is named: node_id before dest, path before parent_id. A
  // value of the wrong type, such as dest 5, counts as missing. Each empty request list means the
  // refusal comes before anything is sent.
  std::vector<Row> rows = {
      {"the storage comes first",
       {{"cmd", "download_file"}, {"storage_key", "nope"}},
       {},
       message_reply("хранилище nope не добавлено")},
      {"download_file without node_id and dest",
       {{"cmd", "download_file"}},
       {},
       message_reply("нужен node_id")},
      {"download_file with node_id alone",
       {{"cmd", "download_file"}, {"node_id", "n"}},
       {},
       message_reply("нужен dest")},
      {"download_file with dest as a number",
       {{"cmd", "download_file"}, {"node_id", "n"}, {"dest", 5}},
       {},
       message_reply("нужен dest")},
      {"upload_file without path and parent_id",
       {{"cmd", "upload_file"}},
       {},
       message_reply("нужен path")},
      {"upload_file with path alone",
       {{"cmd", "upload_file"}, {"path", "/x"}},
       {},
       message_reply("нужен parent_id")},
      {"upload_file of a folder sends nothing",
       {{"cmd", "upload_file"}, {"path", "/"}, {"parent_id", "p"}},
       {},
       message_reply("/ — не файл")},
  };
  run_rows(d, rows);
}

TEST(CmdTransfer, DownloadWritesTheVerifiedFile) {
  InstanceFixture d(Json{{"files", {{"docs/отчёт.txt", "содержимое отчёта"}}}});
  ASSERT_TRUE(d.ok()) << d.error();
  fs::path dest = d.data_dir() / "out.txt";
  std::string id = d.node_id("/docs/отчёт.txt");
  // version_id as a number counts as absent: the current content.
  Json reply = Json::parse(d.call(
      {{"cmd", "download_file"}, {"node_id", id}, {"dest", dest.string()}, {"version_id", 7}}));
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  // The size is in UTF-8 bytes, not letters: 16 Cyrillic letters of 2 bytes plus one space give
  // 33. The outer parentheses keep the commas inside the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(reply["result"],
            (Json{{"bytes", 33}, {"path", dest.string()}, {"verified", "Sha256"}}));
  EXPECT_EQ(read_all(dest), "содержимое отчёта");
  auto sent = lines(d.take_requests());
  ASSERT_EQ(sent.size(), 1u);
  // The whole target is compared, so a version taken from the number 7 would show up here as a
  // difference.
  EXPECT_EQ(sent[0], "GET " + kApi + "/files/" + id + "/content");
}

TEST(CmdTransfer, UploadNamesConflictsAndKeys) {
  InstanceFixture d(Json{{"folders", {"docs"}}, {"files", {{"docs/old.txt", "old"}}}});
  ASSERT_TRUE(d.ok()) << d.error();
  fs::path local = d.data_dir() / "Заметки.txt";
  write_all(local, "новые заметки");
  std::string docs = d.node_id("/docs");
  std::string old = d.node_id("/docs/old.txt");

  // Returns the body of the first request that opened an upload, or null when there was none,
  // which the is_object checks catch. The log is drained on the way, so each call must directly
  // follow the upload it describes.
  auto opening = [&]() -> Json {
    for (const auto& r : d.take_requests()) {
      if (r.method == "POST" && r.target == kApi + "/uploads") {
        Json body = Json::parse(r.body);
        // This key is not part of what was sent. It carries the header along with the body, with
        // null meaning that the header was absent.
        body["if_match_header"] =
            r.header("If-Match") ? Json(*r.header("If-Match")) : Json(nullptr);
        return body;
      }
    }
    return nullptr;
  };

  // No name: the last component of the path, unchanged; a new file renames on conflict.
  Json reply =
      Json::parse(d.call({{"cmd", "upload_file"}, {"path", local.string()}, {"parent_id", docs}}));
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  EXPECT_EQ(reply["result"]["name"], "Заметки.txt");
  EXPECT_EQ(reply["result"]["parent_id"], docs);
  Json first = opening();
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["name"], "Заметки.txt");
  EXPECT_EQ(first["on_conflict"], "rename");
  EXPECT_EQ(first["if_match_header"], nullptr);

  // The same file again: another upload key, so nothing is resumed.
  reply = Json::parse(d.call({{"cmd", "upload_file"},
                              {"path", local.string()},
                              {"parent_id", docs},
                              {"name", "копия.txt"},
                              {"etag", "\"e1\""}}));
  // The reply of this upload is left unchecked; what counts is how it was opened.
  Json second = opening();
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["name"], "копия.txt");
  EXPECT_NE(second["client_upload_key"], first["client_upload_key"]);
  EXPECT_EQ(second["client_upload_key"].get<std::string>().size(), 36u);
  // The etag goes out as If-Match even without node_id.
  EXPECT_EQ(second["if_match_header"], "\"e1\"");

  // With node_id: a new version of that node.
  reply = Json::parse(d.call(
      {{"cmd", "upload_file"}, {"path", local.string()}, {"parent_id", docs}, {"node_id", old}}));
  ASSERT_TRUE(reply["ok"].get<bool>()) << reply.dump();
  // The reply names the existing node, so the content went into old.txt and no new node appeared
  // beside it.
  EXPECT_EQ(reply["result"]["id"], old);
  Json third = opening();
  ASSERT_TRUE(third.is_object());
  // The presence of node_id switches the conflict mode: the first upload, without it, asked for
  // "rename".
  EXPECT_EQ(third["on_conflict"], "new_version");
  EXPECT_EQ(third["node_id"], old);
}

TEST(CmdTransfer, UploadFileNameRules) {
  struct Case {
    Json args;
    std::optional<std::string> name;
  };
  // The name argument wins if it is a string; the number 5 is ignored and the path decides.
  // Trailing slashes are dropped, so "/a/dir///" gives "dir". An empty path, the root and a path
  // ending in ".." give no name at all.
  const Case cases[] = {
      {{{"path", "/a/b.txt"}}, "b.txt"},
      {{{"path", "/a/b.txt"}, {"name", "c"}}, "c"},
      {{{"path", "/a/b.txt"}, {"name", 5}}, "b.txt"},
      {{{"path", "/a/dir///"}}, "dir"},
      {{{"path", "файл.txt"}}, "файл.txt"},
      {{{"path", ""}}, std::nullopt},
      {{{"path", "/"}}, std::nullopt},
      {{{"path", "/a/.."}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The cases share one check, so the trace tells which arguments failed.
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(args::upload_file_name(c.args), c.name);
  }
}

}  // namespace
}  // namespace bm::test
