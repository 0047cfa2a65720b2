// The external storage commands through bm_call against the devserver: the
// order of the argument checks, what reaches the server, the replies, the
// upload rules of the organisation and what a download leaves on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/commands/cmd_rows.h"
#include "core/policy/policy_text.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "instance/service.h"
#include "policy/policy_store.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// The braces hold a placeholder that is filled from d.vars, because the id of the connection is
// known only after the devserver has been seeded.
const std::string kExt = kApi + "/external/{$conn}";
// ENOENT as the user sees it. The rows expect this same text for an upload whose local file is
// missing and for a download whose target folder is missing.
const std::string kNoFile = "ввод-вывод: No such file or directory (os error 2)";
// Expected for a forbidden name as well as for a forbidden extension, although the text speaks of
// extensions alone.
const std::string kBlocked = "Политика организации запрещает загружать файлы с таким расширением";

// Bare names of one folder, without what lies in its subfolders. A set makes the comparison
// independent of the order in which directory_iterator yields the entries.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The reply's error and code, "text [code]".
std::string failure(const std::string& reply) {
  auto r = Json::parse(reply);
  // A reply that lacks "ok" reads as null here, which also differs from false, so it counts as no
  // failure. The text returned then carries the whole reply and cannot equal an expected "text
  // [code]", so the failed check shows what came instead.
  if (r["ok"] != false) return "not a failure: " + reply;
  return r["error"].get<std::string>() + " [" + r.value("code", "") + "]";
}

// One connection, with its files given as path and content. The rows rely on the byte counts:
// "alpha" is the 5 in the download reply, "top" is the 3 in the listing and after the rename. The
// folders /docs and /docs/sub are given only through the paths of their files.
Json seeded_external() {
  return Json{{"external",
               {{{"title", "Облако"},
                 {"files",
                  {{"/docs/a.txt", "alpha"}, {"/docs/sub/b.txt", "beta"}, {"/top.txt", "top"}}}}}}};
}

TEST(CmdExternal, Table) {
  InstanceFixture d(seeded_external());
  ASSERT_TRUE(d.ok()) << d.error();
  // The id is looked up by the title of the connection. It must be in vars before the rows run,
  // since their requests and expected paths name it as {$conn}.
  d.vars["conn"] = d.drive().seeded()["external"]["Облако"];
  // Local files: a folder of downloads with the user's own files in it, and
  // files to upload.
  const fs::path local = d.data_dir() / "local";
  const fs::path downloads = local / "downloads";
  fs::create_directories(downloads);
  const std::string dest = (downloads / "a.txt").string();
  write_file(dest, "the user's old a.txt");
  // Sits at a name that a download might pick for its unfinished file, so using that name would
  // destroy these notes and fail the checks.
  write_file(downloads / "a.txt.part", "the user's own notes");
  // Seven Cyrillic letters of two bytes each in UTF-8, hence the size 14 expected after the
  // upload.
  write_file(local / "note.txt", "заметка");
  fs::create_directories(local / "folder");
  // One file for each case of the upload rules: a forbidden name, a forbidden extension written in
  // capitals, and a name that merely starts with the forbidden one. The contents of the last two
  // are compared with the body sent once they are let through.
  write_file(local / "folder" / "Thumbs.db", "thumbs");
  write_file(local / "folder" / "setup.EXE", "binary");
  write_file(local / "folder" / "Thumbs.db.txt", "allowed");
  // Never created. In the rows that lack conn or path it shows that the arguments are checked
  // before the file is opened: they expect the missing argument to be named, not the Io error.
  const std::string missing = (local / "gone.txt").string();

  // The returned check runs later, from the row, so it keeps its own copies of the folder path and
  // the expected content. The content is a parameter because a finished download leaves "alpha" in
  // dest, while a failed one must leave the old text.
  auto user_files_untouched = [downloads](const std::string& dest_content) {
    return [downloads, dest_content](InstanceFixture&, const std::string&) {
      EXPECT_EQ(read_file(downloads / "a.txt"), dest_content);
      EXPECT_EQ(read_file(downloads / "a.txt.part"), "the user's own notes");
      // Comparing the exact set also catches an extra entry, such as a temporary file or a folder
      // created on the way to dest.
      EXPECT_EQ(names_in(downloads), (std::set<std::string>{"a.txt", "a.txt.part"}));
    };
  };
  // Builds a check for a row that sends exactly one request. The body is compared as text, not as
  // parsed JSON, so key order and spacing count. A failed ASSERT leaves only this inner function;
  // a check that calls it goes on with its own lines.
  auto body_is = [](const std::string& body) {
    return [body](InstanceFixture& d, const std::string&) {
      ASSERT_EQ(d.last_sent.size(), 1u);
      EXPECT_EQ(d.last_sent[0].body, fill(d, body));
    };
  };
  // The policy stays in the service from one row to the next. One row sets it, and the upload rows
  // after that one depend on it until another row sets a policy of its own.
  auto set_policy = [](InstanceFixture& d) {
    d.service()->policy()->set(test::policy(
        R"({"upload": {"forbidden_extensions": ["exe"], "forbidden_names": ["Thumbs.db"]}})"));
  };

  // All rows share one instance and run in order, so a row may build on what earlier ones changed:
  // /top.txt is moved to /docs/top.txt, that file is then the source of the refused rename, and
  // later it is deleted. Moving or removing a row can break those below it.
  std::vector<Row> rows;
  // An unknown storage wins over every missing argument, in every command.
  for (const char* cmd :
       {"external_list", "external_items", "external_download", "external_upload", "external_mkdir",
        "external_rename", "external_delete", "external_copy_to_drive"}) {
    // Only the command and the storage are given, so a command with required arguments would name
    // a missing one if it looked at them before the storage. The empty list says that no request
    // may go out.
    rows.push_back({std::string(cmd) + " with an unknown storage",
                    {{"cmd", cmd}, {"storage_key", "nope"}},
                    {},
                    message_reply("хранилище nope не добавлено")});
  }
  // A row holds its name, the request, the requests expected at the server, the expected reply, an
  // optional preparation and an optional check. Where the reply is left empty, either the check
  // reads it or the row is only about the request that was sent.
  std::vector<Row> more = {
      // The required arguments, in the order they are read: missing, not a
      // text, or empty.
      {"external_items without conn",
       {{"cmd", "external_items"}, {"path", "/docs"}},
       {},
       message_reply("нужен conn")},
      {"external_items with the empty conn",
       {{"cmd", "external_items"}, {"conn", ""}},
       {},
       message_reply("нужен conn")},
      {"external_download without anything",
       {{"cmd", "external_download"}},
       {},
       message_reply("нужен dest")},
      {"external_download with dest alone",
       {{"cmd", "external_download"}, {"dest", dest}},
       {},
       message_reply("нужен conn")},
      {"external_download with the empty path",
       {{"cmd", "external_download"}, {"dest", dest}, {"conn", "{$conn}"}, {"path", ""}},
       {},
       message_reply("нужен path")},
      {"external_download with dest as a number",
       {{"cmd", "external_download"}, {"dest", 1}, {"conn", "{$conn}"}, {"path", "/top.txt"}},
       {},
       message_reply("нужен dest")},
      {"external_upload without anything",
       {{"cmd", "external_upload"}},
       {},
       message_reply("нужен local_path")},
      {"external_upload with local_path alone",
       {{"cmd", "external_upload"}, {"local_path", missing}},
       {},
       message_reply("нужен conn")},
      {"external_upload without path",
       {{"cmd", "external_upload"}, {"local_path", missing}, {"conn", "{$conn}"}},
       {},
       message_reply("нужен path")},
      {"external_mkdir without conn",
       {{"cmd", "external_mkdir"}, {"path", "/x"}},
       {},
       message_reply("нужен conn")},
      {"external_mkdir without path",
       {{"cmd", "external_mkdir"}, {"conn", "{$conn}"}},
       {},
       message_reply("нужен path")},
      {"external_rename without from",
       {{"cmd", "external_rename"}, {"conn", "{$conn}"}, {"to", "/b"}},
       {},
       message_reply("нужен from")},
      {"external_rename without to",
       {{"cmd", "external_rename"}, {"conn", "{$conn}"}, {"from", "/a"}, {"to", ""}},
       {},
       message_reply("нужен to")},
      {"external_delete without conn",
       {{"cmd", "external_delete"}, {"path", "/x"}},
       {},
       message_reply("нужен conn")},
      {"external_delete with path as a list",
       {{"cmd", "external_delete"}, {"conn", "{$conn}"}, {"path", {"/x"}}},
       {},
       message_reply("нужен path")},
      {"external_copy_to_drive without conn",
       {{"cmd", "external_copy_to_drive"}},
       {},
       message_reply("нужен conn")},
      {"external_copy_to_drive without path",
       {{"cmd", "external_copy_to_drive"}, {"conn", "{$conn}"}},
       {},
       message_reply("нужен path")},

      // Browsing: the server's answers pass through.
      {"external_list",
       {{"cmd", "external_list"}},
       {"GET " + kApi + "/external?"},
       ok_reply(R"({"items":[{"id":"{$conn}","kind":"webdav","root":"/","title":"Облако"}]})")},
      {"external_items without path still sends the key, empty",
       {{"cmd", "external_items"}, {"conn", "{$conn}"}},
       {"GET " + kExt + "/items?path="},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         auto r = Json::parse(reply)["result"];
         // The command sent an empty path; the "/" is how the server answers it.
         EXPECT_EQ(r["path"], "/");
         ASSERT_EQ(r["items"].size(), 2u);
         EXPECT_EQ(r["items"][0]["name"], "docs");
         EXPECT_EQ(r["items"][1]["name"], "top.txt");
         EXPECT_EQ(r["items"][1]["size"], 3);
       }},
      {"external_items with path as a number sends the empty path",
       {{"cmd", "external_items"}, {"conn", "{$conn}"}, {"path", 7}},
       {"GET " + kExt + "/items?path="},
       ""},
      {"external_items of a folder",
       {{"cmd", "external_items"}, {"conn", "{$conn}"}, {"path", "/docs"}},
       {"GET " + kExt + "/items?path=%2Fdocs"},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         auto r = Json::parse(reply)["result"];
         ASSERT_EQ(r["items"].size(), 2u);
         // The folder comes first although "a.txt" sorts before "sub", so the listing is not
         // ordered by name alone.
         EXPECT_EQ(r["items"][0]["path"], "/docs/sub");
         EXPECT_EQ(r["items"][1]["path"], "/docs/a.txt");
       }},
      {"external_items of an unknown connection is the server's refusal",
       {{"cmd", "external_items"}, {"conn", "ext-none"}, {"path", "/"}},
       {"GET " + kApi + "/external/ext-none/items?path=%2F"},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         // The id goes out in the URL as given, without a local check that such a connection
         // exists, and the server's text and code come back in the reply.
         EXPECT_EQ(failure(reply), "нет такого подключения: ext-none [not_found]");
       }},

      // Changes: the bodies go out with their keys in order.
      {"external_mkdir",
       {{"cmd", "external_mkdir"}, {"conn", "{$conn}"}, {"path", "/docs/new"}},
       {"POST " + kExt + "/folders?"},
       "",
       {},
       [body_is](InstanceFixture& d, const std::string& reply) {
         // body_is only builds a check, so it is called at once with this row's arguments. The
         // lines below then look at the reply.
         body_is(R"({"path":"/docs/new"})")(d, reply);
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["path"], "/docs/new");
         EXPECT_EQ(r["type"], "folder");
       }},
      {"external_rename",
       {{"cmd", "external_rename"},
        {"conn", "{$conn}"},
        {"to", "/docs/top.txt"},
        {"from", "/top.txt"}},
       {"POST " + kExt + "/rename?"},
       "",
       {},
       [body_is](InstanceFixture& d, const std::string& reply) {
         // The row names "to" before "from", yet "from" must come first in the body.
         body_is(R"({"from":"/top.txt","to":"/docs/top.txt"})")(d, reply);
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["path"], "/docs/top.txt");
         EXPECT_EQ(r["size"], 3);
       }},
      {"external_rename onto a taken path is the server's refusal",
       {{"cmd", "external_rename"},
        {"conn", "{$conn}"},
        {"from", "/docs/top.txt"},
        {"to", "/docs/a.txt"}},
       {"POST " + kExt + "/rename?"},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         // The source exists thanks to the rename in the row above. Without it the server would
         // have a missing path to complain about as well as the taken one.
         EXPECT_EQ(failure(reply), "путь уже есть: /docs/a.txt [name_conflict]");
       }},
      {"external_copy_to_drive answers the new drive node",
       {{"cmd", "external_copy_to_drive"}, {"conn", "{$conn}"}, {"path", "/docs/a.txt"}},
       {"POST " + kExt + "/copy-to-drive?"},
       "",
       {},
       [body_is](InstanceFixture& d, const std::string& reply) {
         body_is(R"({"path":"/docs/a.txt"})")(d, reply);
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["name"], "a.txt");
         EXPECT_EQ(r["type"], "file");
         // The request names no target folder, and the copy lands in the root of the drive.
         EXPECT_EQ(r["parent_id"], d.node_id("/"));
       }},

      // Deleting: recursive unless the JSON false says otherwise.
      {"external_delete with recursive false keeps a full folder",
       {{"cmd", "external_delete"},
        {"conn", "{$conn}"},
        {"path", "/docs/sub"},
        {"recursive", false}},
       {"DELETE " + kExt + "/items?path=%2Fdocs%2Fsub"},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         // With the JSON false the query carries no recursive key at all, and the server refuses a
         // folder that has content. The folder survives for the last delete row, which removes it
         // by leaving recursive out.
         EXPECT_EQ(failure(reply), "папка не пуста: /docs/sub [folder_not_empty]");
       }},
      {"external_delete with recursive false of a file",
       {{"cmd", "external_delete"},
        {"conn", "{$conn}"},
        {"path", "/docs/top.txt"},
        {"recursive", false}},
       {"DELETE " + kExt + "/items?path=%2Fdocs%2Ftop.txt"},
       ok_reply(R"({"ok":true})")},
      {"external_delete with recursive as a text is recursive",
       {{"cmd", "external_delete"}, {"conn", "{$conn}"}, {"path", "/gone"}, {"recursive", "false"}},
       {"DELETE " + kExt + "/items?path=%2Fgone&recursive=true"},
       ""},
      {"external_delete with recursive 0 is recursive",
       {{"cmd", "external_delete"}, {"conn", "{$conn}"}, {"path", "/gone"}, {"recursive", 0}},
       {"DELETE " + kExt + "/items?path=%2Fgone&recursive=true"},
       ""},
      {"external_delete with recursive true",
       {{"cmd", "external_delete"}, {"conn", "{$conn}"}, {"path", "/gone"}, {"recursive", true}},
       {"DELETE " + kExt + "/items?path=%2Fgone&recursive=true"},
       ""},
      {"external_delete without recursive deletes a full folder",
       {{"cmd", "external_delete"}, {"conn", "{$conn}"}, {"path", "/docs/sub"}},
       {"DELETE " + kExt + "/items?path=%2Fdocs%2Fsub&recursive=true"},
       ok_reply(R"({"ok":true})")},

      // Downloads: dest answered as written; the user's "<dest>.part" is never
      // used; dest changes only after the whole body.
      {"external_download replaces dest and answers it unchanged",
       {{"cmd", "external_download"},
        {"dest", downloads.string() + "//./a.txt"},
        {"conn", "{$conn}"},
        {"path", "/docs/a.txt"}},
       {"GET " + kExt + "/content?path=%2Fdocs%2Fa.txt"},
       ok_reply(R"({"bytes":5,"path":)" + Json(downloads.string() + "//./a.txt").dump() + "}"),
       {},
       user_files_untouched("alpha")},
      {"external_download cut short leaves dest and the user's files alone",
       {{"cmd", "external_download"}, {"dest", dest}, {"conn", "{$conn}"}, {"path", "/docs/a.txt"}},
       {"GET " + kExt + "/content?path=%2Fdocs%2Fa.txt"},
       "",
       [dest](InstanceFixture& d) {
         // The download in the row before left "alpha" in dest. The old text is put back so that a
         // dest left alone can be told from one that was replaced.
         write_file(dest, "the user's old a.txt");
         // The cut comes after three of the five bytes of "alpha", so the transfer breaks with
         // part of the content already delivered. The path is built from vars directly instead of
         // through the placeholder.
         d.script({{"method", "GET"},
                   {"path", kApi + "/external/" + d.vars["conn"] + "/content"},
                   {"pass", true},
                   {"truncate_after", 3}});
       },
       [user_files_untouched](InstanceFixture& d, const std::string& reply) {
         // Only the code is compared; the wording of the network error is left open.
         EXPECT_EQ(Json::parse(reply)["code"], "network") << reply;
         user_files_untouched("the user's old a.txt")(d, reply);
       }},
      {"external_download of a missing file writes nothing",
       {{"cmd", "external_download"},
        {"dest", dest},
        {"conn", "{$conn}"},
        {"path", "/docs/none.txt"}},
       {"GET " + kExt + "/content?path=%2Fdocs%2Fnone.txt"},
       "",
       {},
       [user_files_untouched](InstanceFixture& d, const std::string& reply) {
         // The refusal comes in place of the file's content, and dest must still hold the text
         // that the row before put back.
         EXPECT_EQ(failure(reply), "нет такого пути: /docs/none.txt [not_found]");
         user_files_untouched("the user's old a.txt")(d, reply);
       }},
      {"external_download into a missing folder is an Io error and creates nothing",
       {{"cmd", "external_download"},
        {"dest", (downloads / "none" / "a.txt").string()},
        {"conn", "{$conn}"},
        {"path", "/docs/a.txt"}},
       {"GET " + kExt + "/content?path=%2Fdocs%2Fa.txt"},
       "",
       {},
       [user_files_untouched](InstanceFixture& d, const std::string& reply) {
         // The row expects the GET at the server although the local folder is missing, so this
         // error does not stop the request from going out. Had the folder been created, it would
         // show up as an extra name in downloads.
         EXPECT_EQ(reply, message_reply(kNoFile));
         user_files_untouched("the user's old a.txt")(d, reply);
       }},

      // Uploads.
      {"external_upload sends the file as the body",
       {{"cmd", "external_upload"},
        {"local_path", (local / "note.txt").string()},
        {"conn", "{$conn}"},
        {"path", "/docs/заметка.txt"}},
       {"PUT " + kExt + "/content?path=%2Fdocs%2F%D0%B7%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B0.txt"},
       "",
       {},
       [body_is](InstanceFixture& d, const std::string& reply) {
         body_is("заметка")(d, reply);
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["path"], "/docs/заметка.txt");
         EXPECT_EQ(r["size"], 14);
       }},
      {"external_upload of a missing file is an Io error and sends nothing",
       {{"cmd", "external_upload"},
        {"local_path", missing},
        {"conn", "{$conn}"},
        {"path", "/x.txt"}},
       {},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         // All arguments are present here, so the error is about the file itself. With no request
         // expected, the file has to be found missing before anything is sent.
         EXPECT_EQ(reply, message_reply(kNoFile));
       }},

      // The organisation's upload rules: asked about the file's own name,
      // before conn and path are read, and nothing is sent.
      {"a forbidden name inside a folder",
       {{"cmd", "external_upload"}, {"local_path", (local / "folder" / "Thumbs.db").string()}},
       {},
       message_reply(kBlocked),
       set_policy},
      {"a forbidden name in another case, with conn and path",
       {{"cmd", "external_upload"},
        {"local_path", (local / "folder" / "THUMBS.DB").string()},
        {"conn", "{$conn}"},
        {"path", "/t.db"}},
       {},
       message_reply(kBlocked)},
      {"a forbidden bare name",
       {{"cmd", "external_upload"}, {"local_path", "Thumbs.db"}},
       {},
       message_reply(kBlocked)},
      {"a forbidden extension",
       {{"cmd", "external_upload"}, {"local_path", (local / "folder" / "setup.EXE").string()}},
       {},
       message_reply(kBlocked)},
      {"a folder named like a forbidden file does not block what is in it",
       {{"cmd", "external_upload"}, {"local_path", (local / "Thumbs.db" / "x.txt").string()}},
       {},
       message_reply("нужен conn")},
      {"a name that only begins with a forbidden one is allowed",
       {{"cmd", "external_upload"},
        {"local_path", (local / "folder" / "Thumbs.db.txt").string()},
        {"conn", "{$conn}"},
        {"path", "/Thumbs.db.txt"}},
       {"PUT " + kExt + "/content?path=%2FThumbs.db.txt"},
       "",
       {},
       body_is("allowed")},
      {"without upload rules nothing is forbidden",
       {{"cmd", "external_upload"},
        {"local_path", (local / "folder" / "setup.EXE").string()},
        {"conn", "{$conn}"},
        {"path", "/setup.EXE"}},
       {"PUT " + kExt + "/content?path=%2Fsetup.EXE"},
       "",
       [](InstanceFixture& d) {
         // Replaces the rules from set_policy with a policy that has no upload section, and
         // setup.EXE, refused a few rows above, goes out with its content unchanged. A row that
         // needs the rules cannot follow this one without setting them again.
         d.service()->policy()->set(test::policy(R"({"mass_delete_threshold": 5})"));
       },
       body_is("binary")},
  };
  // The rows for the unknown storage run first. They send nothing, so the later rows still find
  // the connection as it was seeded.
  rows.insert(rows.end(), more.begin(), more.end());
  run_rows(d, rows);
}

}  // namespace
}  // namespace bm::test
