// The naming rules of the drive as tables: path components, name matching in
// both argument orders, storage folder names and version entry names.

#include "drive/fs/names.h"

#include <gtest/gtest.h>

namespace bm::drive {
namespace {

using Parts = std::vector<std::string>;

TEST(LocalDrivePathComponents, SplitDropAndNormalise) {
  const std::string e_acute = "\xC3\xA9";          // U+00E9
  const std::string e_combining = "e\xCC\x81";     // e + U+0301
  const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
  struct Row {
    std::string path;
    Parts want;
  } rows[] = {
      {"/", {}},
      {"", {}},
      {"Docs/", {"Docs"}},
      {"/Docs/", {"Docs"}},
      {"/a//b", {"a", "b"}},
      {"/a/./b/../c", {"a", "b", "c"}},
      {"/caf" + e_combining, {"caf" + e_acute}},
      {"/x\xFFy", {"x" + replacement + "y"}},
      {"/a b/%20", {"a b", "%20"}},
      {"//", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(path_components(r.path), r.want) << r.path;
}

TEST(LocalDriveNamesMatch, TheThreeRulesAndTheArgumentOrder) {
  const std::string e_acute = "caf\xC3\xA9";
  const std::string e_combining = "cafe\xCC\x81";
  struct Row {
    std::string stored, requested;
    bool want;
  } rows[] = {
      {"report.pdf", "report.pdf", true},  // rule 1
      {"a%20b", "a%20b", true},            // rule 1 before any decoding
      {e_acute, e_combining, true},        // rule 2
      {e_combining, e_acute, true},        // rule 2 either way
      {"a b", "a%20b", true},              // rule 3 decodes the requested name
      {"a%20b", "a b", false},             // the stored name is never decoded
      {e_acute, "caf%C3%A9", true},        // rule 3 then NFC
      {e_acute, "cafe%CC%81", true},       // decoded, decomposed, NFC-equal
      {"%", "%", true},
      {"x", "%", false},
      {"%4", "%4", true},
      {"A", "%4", false},  // fewer than two bytes after "%"
      {"%zz", "%zz", true},
      {"z", "%zz", false},     // not hexadecimal
      {"%A", "%%41", true},    // first "%" stays, the escape decodes
      {"\xFF", "%FF", false},  // decodes to invalid UTF-8
      {"report.pdf", "Report.pdf", false},
      {"a", "b", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(names_match(r.stored, r.requested), r.want) << r.stored << " | " << r.requested;
  }
}

TEST(LocalDrivePercentDecode, ReportsWhetherAnEscapeWasReplaced) {
  bool replaced = true;
  EXPECT_EQ(percent_decode("abc", replaced), "abc");
  EXPECT_FALSE(replaced);
  EXPECT_EQ(percent_decode("a%2fb%2F", replaced), "a/b/");
  EXPECT_TRUE(replaced);
  EXPECT_EQ(percent_decode("50%", replaced), "50%");
  EXPECT_FALSE(replaced);
}

api::Storage storage(std::string id, std::string title) {
  api::Storage s;
  s.id = std::move(id);
  s.title = std::move(title);
  return s;
}

TEST(LocalDriveStorageEntryName, DuplicateTitlesAllGetTheirId) {
  const std::string moi = "\xD0\x9C\xD0\xBE\xD0\xB8";  // Мои
  const std::string common = "Общие";
  const std::string docs_nfd = "Cafe\xCC\x81";
  const std::string docs_nfc = "Caf\xC3\xA9";
  struct Row {
    std::vector<api::Storage> storages;
    Parts want;
  } rows[] = {
      {{storage("s1", moi), storage("s2", common), storage("s3", moi)},
       {moi + " (s1)", common, moi + " (s3)"}},
      {{storage("a1", "Docs"), storage("b2", "Docs")}, {"Docs (a1)", "Docs (b2)"}},
      {{storage("a1", "Docs")}, {"Docs"}},
      // Titles that differ only in normalisation count as different.
      {{storage("n1", docs_nfd), storage("n2", docs_nfc)}, {docs_nfd, docs_nfc}},
      {{}, {}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(storage_entry_names(r.storages), r.want);
    for (size_t i = 0; i < r.storages.size(); ++i) {
      EXPECT_EQ(storage_entry_name(r.storages[i], r.storages), r.want[i]);
    }
  }
}

TEST(LocalDriveVersionEntryName, NumberTimeAndName) {
  api::Node report;
  report.name = "report.pdf";
  api::Node otchet;
  otchet.name = "отчёт.pdf";
  api::Version full;
  full.number = 3;
  full.created_at = parse_timestamp("2024-05-01T13:45:00Z");
  api::Version bare;
  api::Version offset;
  offset.number = 12;
  offset.created_at = parse_timestamp("2024-05-01T23:30:05+03:00");
  struct Row {
    api::Version version;
    api::Node node;
    std::string want;
  } rows[] = {
      {full, report, "v3 2024-05-01 13-45-00 report.pdf"},
      {bare, otchet, "v0  отчёт.pdf"},
      {offset, report, "v12 2024-05-01 20-30-05 report.pdf"},  // written in UTC
  };
  for (const auto& r : rows) EXPECT_EQ(version_entry_name(r.version, r.node), r.want);
}

}  // namespace
}  // namespace bm::drive
