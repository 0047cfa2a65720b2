// What the local drive answers where clients are picky: a PROPFIND names
// its target as the request spelt it (a decomposed name too), a COPY of
// Depth 0 makes the folder alone, and the junk names desktops make up are
// answered as those desktops expect.

#include <gtest/gtest.h>

#include "core/support/drive_server.h"

namespace bm::drive {
namespace {

using test::Raw;
using test::S;

class LocalDriveAnswers : public test::RawDrive {
 protected:
  nlohmann::json scenario() const override {
    return nlohmann::json{{"folders", {"scratch", "scratch/sub", "docs", "\xC3\xA9"}},
                          {"files",
                           {{"scratch/victim.txt", "victim"},
                            {"scratch/sub/inner.txt", "inner"},
                            {"docs/\xC3\xA9t\xC3\xA9.txt", "summer"},
                            {"\xC3\xA9/inner.txt", "inside"}}}};
  }
  // The paths of the server's nodes (outside its trash) below `folder`.
  std::vector<std::string> server_paths_below(const std::string& folder) {
    std::vector<std::string> out;
    auto all = fx_->live().control("GET", "/nodes");
    for (const auto& n : all["nodes"]) {
      if (n["trashed"].get<bool>()) continue;
      std::string path = n["path"].get<std::string>();
      if (path == folder || path.starts_with(folder + "/")) out.push_back(path);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The hrefs of a multistatus answer, in order.
  static std::vector<std::string> hrefs(const std::string& body) {
    std::vector<std::string> out;
    for (size_t at = body.find("<D:href>"); at != std::string::npos;
         at = body.find("<D:href>", at + 1)) {
      size_t end = body.find("</D:href>", at);
      out.push_back(body.substr(at + 8, end - at - 8));
    }
    return out;
  }
};

TEST_F(LocalDriveAnswers, APropfindNamesItsTargetAsTheRequestSpeltIt) {
  const std::string nfd = "e%CC%81te%CC%81.txt", nfc = "%C3%A9t%C3%A9.txt";
  Raw file = send("PROPFIND", S + "/docs/" + nfd, "Depth: 0\r\n");
  ASSERT_EQ(file.status, 207);
  EXPECT_EQ(hrefs(file.body), std::vector<std::string>{"/Brimsel" + S + "/docs/" + nfd});
  Raw composed = send("PROPFIND", S + "/docs/" + nfc, "Depth: 0\r\n");
  ASSERT_EQ(composed.status, 207);
  EXPECT_EQ(hrefs(composed.body), std::vector<std::string>{"/Brimsel" + S + "/docs/" + nfc});

  // A folder asked for by its decomposed name: its members below that name,
  // each by the name the server keeps.
  Raw folder = send("PROPFIND", S + "/e%CC%81/", "Depth: 1\r\n");
  ASSERT_EQ(folder.status, 207);
  EXPECT_EQ(hrefs(folder.body), (std::vector<std::string>{"/Brimsel" + S + "/e%CC%81/",
                                                          "/Brimsel" + S + "/e%CC%81/inner.txt"}));
  // A PROPPATCH answers by the request's name as well.
  Raw patched = send("PROPPATCH", S + "/docs/" + nfd, "",
                     "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\" "
                     "xmlns:Z=\"urn:z\"><D:set><D:prop><Z:k>v</Z:k></D:prop></D:set>"
                     "</D:propertyupdate>");
  ASSERT_EQ(patched.status, 207);
  EXPECT_EQ(hrefs(patched.body), std::vector<std::string>{"/Brimsel" + S + "/docs/" + nfd});
}

TEST_F(LocalDriveAnswers, ACopyOfDepthZeroMakesTheFolderAlone) {
  EXPECT_EQ(send("COPY", S + "/scratch", dest(S + "/docs/alone") + "Depth: 0\r\n").status, 201);
  EXPECT_EQ(server_paths_below("/docs/alone"), std::vector<std::string>{"/docs/alone"});
  Raw listed = send("PROPFIND", S + "/docs/alone/", "Depth: 1\r\n");
  ASSERT_EQ(listed.status, 207);
  EXPECT_EQ(hrefs(listed.body).size(), 1u) << listed.body;
  // Over an existing folder it stands alone in its place.
  EXPECT_EQ(send("COPY", S + "/scratch", dest(S + "/docs/whole") + "Depth: infinity\r\n").status,
            201);
  EXPECT_EQ(
      send("COPY", S + "/scratch", dest(S + "/docs/whole") + "Depth: 0\r\nOverwrite: T\r\n").status,
      204);
  EXPECT_EQ(server_paths_below("/docs/whole"), std::vector<std::string>{"/docs/whole"});
  // A file copies as a file whatever the depth; the source is untouched.
  EXPECT_EQ(
      send("COPY", S + "/scratch/victim.txt", dest(S + "/docs/v.txt") + "Depth: 0\r\n").status,
      201);
  EXPECT_EQ(content(S + "/docs/v.txt"), "victim");
  EXPECT_EQ(server_paths_below("/scratch"),
            (std::vector<std::string>{"/scratch", "/scratch/sub", "/scratch/sub/inner.txt",
                                      "/scratch/victim.txt"}));
}

TEST_F(LocalDriveAnswers, JunkNamesAreAnsweredAsTheirMakersExpect) {
  fx_->take_calls();
  struct Row {
    std::string what, method, path, headers;
    int status;
  } rows[] = {
      {"DELETE of the root's hint file", "DELETE", "/.metadata_never_index", "", 204},
      {"DELETE of the other hint file", "DELETE", "/.ql_disablethumbnails", "", 204},
      {"MKCOL of a junk folder", "MKCOL", S + "/docs/.Trashes", "", 201},
      {"MKCOL of that junk folder again", "MKCOL", S + "/docs/.Trashes", "", 201},
      {"MOVE of a junk source that is gone", "MOVE", S + "/docs/._gone", dest(S + "/docs/._moved"),
       201},
      {"MOVE of a junk folder", "MOVE", S + "/docs/.Trashes", dest(S + "/docs/.fseventsd"), 201},
      {"MOVE of a junk name onto itself", "MOVE", S + "/docs/._gone", dest(S + "/docs/._gone"),
       403},
      {"COPY of a junk source that is gone", "COPY", S + "/docs/._gone", dest(S + "/docs/._copy"),
       404},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(send(r.method, r.path, r.headers).status, r.status) << r.what;
  }
  for (const auto& call : fx_->take_calls()) {
    EXPECT_EQ(call.find("POST"), std::string::npos) << call;
    EXPECT_EQ(call.find("PATCH"), std::string::npos) << call;
    EXPECT_EQ(call.find("DELETE"), std::string::npos) << call;
  }
  // The hint files still stand; the moved junk folder stands at its new name.
  Raw root = send("PROPFIND", "/", "Depth: 1\r\n");
  ASSERT_EQ(root.status, 207);
  EXPECT_NE(root.body.find("/.metadata_never_index</D:href>"), std::string::npos) << root.body;
  EXPECT_NE(root.body.find("/.ql_disablethumbnails</D:href>"), std::string::npos) << root.body;
  EXPECT_EQ(send("PROPFIND", S + "/docs/.fseventsd", "Depth: 0\r\n").status, 207);
  EXPECT_EQ(send("PROPFIND", S + "/docs/.Trashes", "Depth: 0\r\n").status, 404);
  // An ordinary folder that exists is still refused.
  EXPECT_EQ(send("MKCOL", S + "/docs").status, 405);
}

}  // namespace
}  // namespace bm::drive
