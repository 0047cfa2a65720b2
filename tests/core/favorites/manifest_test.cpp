/*
 * Checks how copies of favorites are named on disk and how the manifest that lists them is stored.
 * The two name functions are run over tables of inputs. The manifest goes through a temporary
 * folder: it is written, compared byte for byte and read back, and texts that do not parse or lack
 * a needed key must give an empty list.
 */
#include "favorites/manifest.h"

#include <gtest/gtest.h>

#include "core/support/files.h"
#include "core/support/temp_dir.h"

namespace bm::favorites {
namespace {

namespace fs = std::filesystem;

TEST(SafeFileName, UnsafeCharactersBecomeLowLinesAndEmptyNamesBecomeFile) {
  // Each unsafe character gives one low line, counted by character and not by byte: the seven
  // between x and y give seven, the two bytes C2 85 give one. White space at the ends, U+00A0 and
  // U+3000 included, is cut before the test for an empty or dot name, so " . " ends as "file".
  const std::pair<std::string, std::string> rows[] = {
      {"a/b:c", "a_b_c"},
      {"x\"*<>?\\|y", "x_______y"},
      {"tab\there", "tab_here"},
      {"c1\xc2\x85", "c1_"},  // U+0085 is a control first, white space second
      {"\xc2\xa0 отчёт.pdf \xe3\x80\x80", "отчёт.pdf"},
      {"", "file"},
      {"   ", "file"},
      {" . ", "file"},
      {"..", "file"},
      {"...", "..."},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(safe_file_name(in), out) << in;
}

TEST(SafeEntryFile, OnlyTwoPlainComponentsNameACopy) {
  // "../a.txt" joined to the favorites folder would lead out of it, so a dot part is refused just
  // like an empty part, a third part or a backslash.
  const std::pair<std::string, bool> rows[] = {
      {"n1/a.txt", true}, {"n1/..", false},     {"../a.txt", false}, {"n1/a/b", false},
      {"a.txt", false},   {"/n1/a.txt", false}, {"n1/", false},      {"n1/a\\b", false},
      {"./a.txt", false}, {"n1//a", false},     {"", false},
  };
  for (const auto& [file, ok] : rows) EXPECT_EQ(safe_entry_file(file), ok) << file;
}

// sha256 and mime stay unset, which is what makes them null in the expected text.
Entry sample() {
  Entry e;
  e.id = "n1";
  e.name = "a/b.txt";
  e.etag = "\"n1:1\"";
  e.size = 3;
  e.modified_at = "2024-05-01T09:00:00.250+00:00";
  e.file = "n1/a_b.txt";
  return e;
}

TEST(FavoritesManifest, IsWrittenByteForByteAndReadBack) {
  test::TempDir tmp;
  EXPECT_EQ(manifest_text({}), "[]");
  ASSERT_TRUE(write_favorites_manifest(tmp.path(), {sample()}));
  EXPECT_EQ(test::read_file(tmp.path() / "manifest.json"),
            "[\n"
            "  {\n"
            "    \"id\": \"n1\",\n"
            "    \"name\": \"a/b.txt\",\n"
            "    \"etag\": \"\\\"n1:1\\\"\",\n"
            "    \"sha256\": null,\n"
            "    \"size\": 3,\n"
            "    \"modified_at\": \"2024-05-01T09:00:00.250+00:00\",\n"
            "    \"mime\": null,\n"
            "    \"file\": \"n1/a_b.txt\"\n"
            "  }\n"
            "]");
  EXPECT_FALSE(fs::exists(tmp.path() / "manifest.json.part"));
  EXPECT_EQ(read_favorites_manifest(tmp.path()), std::vector<Entry>{sample()});
  ASSERT_TRUE(write_favorites_manifest(tmp.path(), {}));
  EXPECT_EQ(test::read_file(tmp.path() / "manifest.json"), "[]");
}

TEST(FavoritesManifest, ADamagedManifestReadsAsEmpty) {
  test::TempDir tmp;
  // The key "extra" is unknown to the reader and must be skipped without losing the entry.
  const std::string good = R"({"id":"n1","name":"a","etag":"e","file":"n1/a","extra":{"x":[1]}})";
  struct Row {
    std::string text;
    size_t entries;
  };
  const Row rows[] = {
      {"[" + good + "]", 1},
      {R"([{"id":"n1","name":"a","etag":"e"}])", 0},                          // no file
      {R"([{"id":"n1","id":"n2","name":"a","etag":"e","file":"n1/a"}])", 0},  // a key twice
      {"[" + good + ",", 0},
      {"{}", 0},
      {"", 0},
  };
  for (const Row& row : rows) {
    test::write_file(tmp.path() / "manifest.json", row.text);
    EXPECT_EQ(read_favorites_manifest(tmp.path()).size(), row.entries) << row.text;
  }
  EXPECT_TRUE(read_favorites_manifest(tmp.path() / "missing").empty());
}

}  // namespace
}  // namespace bm::favorites
