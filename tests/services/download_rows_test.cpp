// The download rows of the item form and the legacy columns kept in step with them.
#include "services/downloads/download_rows.h"

#include <gtest/gtest.h>

namespace vt::downloads {
namespace {

http::Values rowsForm(std::initializer_list<std::tuple<std::string, std::string, std::string>> rows, bool brackets = true) {
  http::Values form;
  std::string suffix = brackets ? "[]" : "";
  for (const auto& [file, url, label] : rows) {
    form.add("dl_file_id" + suffix, file);
    form.add("dl_mirror_url" + suffix, url);
    form.add("dl_button_label" + suffix, label);
  }
  return form;
}

TEST(DownloadRows, FormCodes) {
  struct Case {
    const char* name;
    http::Values form;
    const char* code;
    std::size_t rows;
  };
  http::Values thirteen;
  for (int i = 1; i <= 13; ++i) {
    thirteen.add("dl_file_id[]", std::to_string(i));
    thirteen.add("dl_mirror_url[]", "");
    thirteen.add("dl_button_label[]", "");
  }
  const Case cases[] = {
      {"file and mirror", rowsForm({{" 5 ", " https://m.example/a ", " Main "}}), "", 1},
      {"names without brackets", rowsForm({{"5", "", ""}}, false), "", 1},
      {"empty rows dropped", rowsForm({{"", "", "label only"}, {"0", "http://m.example", ""}}), "", 1},
      {"label of 128 characters", rowsForm({{"5", "", std::string(128, 'l')}}), "", 1},
      {"label of 129 characters", rowsForm({{"5", "", std::string(129, 'l')}}), "dllabel", 0},
      {"mirror not http", rowsForm({{"", "ftp://m.example/a", ""}}), "dlurl", 0},
      {"mirror over 512 bytes", rowsForm({{"", "https://m.example/" + std::string(500, 'a'), ""}}), "dlurl", 0},
      {"same file twice", rowsForm({{"5", "", ""}, {"5", "https://m.example", ""}}), "dupfile", 0},
      {"thirteen rows", thirteen, "many", 0},
      {"nothing", http::Values{}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedDownloadRows parsed = parseDownloadRowsFromForm(c.form);
    EXPECT_EQ(parsed.code, c.code);
    EXPECT_EQ(parsed.rows.size(), c.rows);
  }
  ParsedDownloadRows trimmed = parseDownloadRowsFromForm(rowsForm({{" 5 ", " https://m.example/a ", " Main "}}));
  EXPECT_EQ(trimmed.rows.at(0), (DownloadRow{5, "https://m.example/a", "Main"}));
}

TEST(DownloadRows, RawRowsAndLegacyColumns) {
  EXPECT_EQ(parseDownloadRowsRaw(http::Values{}).size(), 1u) << "the form always offers one row";
  std::vector<DownloadRow> rows = {{0, "https://a.example", ""}, {7, "", ""}, {9, " ", ""}, {0, "https://b.example", ""}};
  LegacyDownloadColumns legacy = syncLegacyDownloadColumnsFromRows(rows);
  EXPECT_EQ(legacy.archiveFileID, 7);
  EXPECT_EQ(legacy.downloadURL, "https://a.example\nhttps://b.example");
  EXPECT_EQ(syncLegacyDownloadColumnsFromRows({}).archiveFileID, 0);
}

TEST(DownloadRows, HumanSizes) {
  EXPECT_EQ(humanFileSize(0), "0 B");
  EXPECT_EQ(humanFileSize(1023), "1023 B");
  EXPECT_EQ(humanFileSize(1536), "1.5 KB");
  EXPECT_EQ(humanFileSize(20 * 1048576), "20.0 MB");
}

}  // namespace
}  // namespace vt::downloads
