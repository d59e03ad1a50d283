// The download rows of the item form and the legacy columns kept in step with them.
#include "services/downloads/download_rows.h"

#include <gtest/gtest.h>

#include "services/downloads/download_form.h"
#include "services/downloads/download_views.h"

namespace vt::services::downloads {
namespace {

// A row adds its three fields even when they are blank, because the parser pairs the lists by
// position; a field left out would shift the values of later rows.
http::Values rowsForm(std::initializer_list<std::tuple<std::string, std::string, std::string>> rows,
                      bool brackets = true) {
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
  // One row over the limit of 12, with nothing else wrong in it.
  http::Values thirteen;
  for (int i = 1; i <= 13; ++i) {
    thirteen.add("dl_file_id[]", std::to_string(i));
    thirteen.add("dl_mirror_url[]", "");
    thirteen.add("dl_button_label[]", "");
  }
  // A code means failure, and then no rows come back. A row needs a nonzero file id or a mirror to
  // be kept: the one with only a label is dropped, while the one with file "0" stays because of
  // its mirror.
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
  // The first nonzero file id, 7, fills the single file column, so 9 is lost. Mirrors are joined
  // by newlines in row order, and the one holding a lone space adds no line.
  std::vector<DownloadRow> rows = {
      {0, "https://a.example", ""}, {7, "", ""}, {9, " ", ""}, {0, "https://b.example", ""}};
  LegacyDownloadColumns legacy = syncLegacyDownloadColumnsFromRows(rows);
  EXPECT_EQ(legacy.archiveFileID, 7);
  EXPECT_EQ(legacy.downloadURL, "https://a.example\nhttps://b.example");
  EXPECT_EQ(syncLegacyDownloadColumnsFromRows({}).archiveFileID, 0);
}

// Sends the text through the request's own form parsing, so percent escapes, plus signs and
// repeated names are decoded before the rows are read.
http::Values formOf(const std::string& body) {
  http::Request req;
  req.method = "POST";
  req.body = body;
  req.headers.set("Content-Type", "application/x-www-form-urlencoded");
  return req.form();
}

// Zero and below show as a dash. Units step by 1024 and stop at TiB, so 2048 TiB is not turned
// into a larger unit.
TEST(DownloadRows, ByteSizes) {
  struct Case {
    int64_t n;
    const char* text;
  } cases[] = {{-5, "-"},
               {0, "-"},
               {1, "1 B"},
               {1023, "1023 B"},
               {1024, "1.0 KiB"},
               {1536, "1.5 KiB"},
               {1048576, "1.0 MiB"},
               {int64_t{1} << 40, "1.0 TiB"},
               {int64_t{2048} << 40, "2048.0 TiB"}};
  for (const Case& c : cases) EXPECT_EQ(formatByteSize(c.n), c.text) << c.n;
}

TEST(DownloadRows, FormBodiesValidated) {
  // The character takes three bytes in UTF-8, so this label is 384 bytes long and passes only
  // because the limit counts characters.
  const std::string label128 = [] {
    std::string s;
    for (int i = 0; i < 128; ++i) s += "%E7%95%8C";  // 界
    return s;
  }();
  // Scheme, host and slash take 15 bytes, which leaves 497 for the path to reach 512 exactly; this
  // limit counts bytes. The capitals check that the scheme is matched without regard to case.
  const std::string url512 = "HTTPS://x.test/" + std::string(512 - 15, 'a');
  // Builds 13 rows, one over the limit. The argument is the index of the row that gets a label of
  // 129 characters, and -1 matches no row.
  auto rows13 = [](int badLabelRow) {
    std::string body;
    for (int i = 0; i < 13; ++i) {
      body += "&dl_mirror_url[]=https://m.test/" + std::to_string(i) +
              "&dl_button_label[]=" + (i == badLabelRow ? std::string(129, 'l') : "");
    }
    // Drops the leading & that the first row brings.
    return body.substr(1);
  };
  // Some cases also fix which error is reported when a form has two. A bad mirror in the third row
  // comes before file 5 repeating in the fifth, and a long label in the fourth row comes before
  // the count of 13.
  struct Case {
    const char* name;
    std::string body;
    std::string code;
    size_t rows;
  } cases[] = {
      {"no fields", "", "", 0},
      {"only a label", "dl_button_label[]=Get", "", 0},
      {"label of 128 characters", "dl_file_id[]=7&dl_button_label[]=" + label128, "", 1},
      {"label of 129", "dl_file_id[]=7&dl_button_label[]=" + label128 + "x", "dllabel", 0},
      {"url of 512 bytes in capitals", "dl_mirror_url[]=" + url512, "", 1},
      {"url of 513 bytes", "dl_mirror_url[]=" + url512 + "a", "dlurl", 0},
      {"ftp url", "dl_mirror_url[]=ftp://x.test/a", "dlurl", 0},
      {"shared file", "dl_file_id[]=1&dl_file_id[]=5&dl_file_id[]=6&dl_file_id[]=7&dl_file_id[]=5", "dupfile", 0},
      {"bad url before the shared file",
       "dl_file_id[]=1&dl_file_id[]=5&dl_file_id[]=0&dl_file_id[]=7&dl_file_id[]=5"
       "&dl_mirror_url[]=&dl_mirror_url[]=&dl_mirror_url[]=nope",
       "dlurl", 0},
      {"thirteen rows", rows13(-1), "many", 0},
      {"thirteen rows, a long label", rows13(3), "dllabel", 0},
      {"names without brackets", "dl_file_id=9&dl_mirror_url=https://a.test", "", 1},
      {"bracketed names win", "dl_file_id=9&dl_file_id[]=3&dl_file_id[]=4", "", 2},
  };
  for (const Case& c : cases) {
    ParsedDownloadRows parsed = parseDownloadRowsFromForm(formOf(c.body));
    EXPECT_EQ(parsed.code, c.code) << c.name;
    EXPECT_EQ(parsed.rows.size(), c.rows) << c.name;
  }
  // The bare dl_file_id=9 is ignored once the bracketed name is present, not added to its values,
  // so the first row holds 3.
  ParsedDownloadRows both = parseDownloadRowsFromForm(formOf("dl_file_id=9&dl_file_id[]=3&dl_file_id[]=4"));
  EXPECT_EQ(both.rows[0].fileID, 3);
}

TEST(DownloadRows, FormBodiesRaw) {
  EXPECT_EQ(parseDownloadRowsRaw(formOf("")), DownloadRows{DownloadRow{}});
  // Unlike the validating parser, the raw one keeps a row that holds only a label. The label is
  // trimmed, and the id "x", which is no number, becomes 0.
  EXPECT_EQ(parseDownloadRowsRaw(formOf("dl_button_label[]=+Get+&dl_file_id[]=x")), (DownloadRows{{0, "", "Get"}}));
  std::string many;
  for (int i = 0; i < 14; ++i) many += "dl_file_id[]=" + std::to_string(i + 1) + "&";
  // Rows past the twelfth are cut without an error here, where the validating parser answers
  // "many".
  EXPECT_EQ(parseDownloadRowsRaw(formOf(many)).size(), 12u);
}

TEST(DownloadRows, LegacyColumnsBothWays) {
  // The file becomes a first row of its own, followed by one row for each line that is not blank,
  // trimmed.
  stores::ItemRecord item{.downloadURL = "https://a.test/1\n\n  https://b.test/2  \n", .archiveFileID = 7};
  DownloadRows rows = legacyDownloadRowsFromItem(item);
  EXPECT_EQ(rows, (DownloadRows{{7, "", ""}, {0, "https://a.test/1", ""}, {0, "https://b.test/2", ""}}));
  // The way back loses data. One row can feed both columns, as the one with file 7 does, but the
  // label has no column, and of the row with file 9 only the mirror stays.
  LegacyDownloadColumns cols =
      syncLegacyDownloadColumnsFromRows({{0, "", "x"}, {7, "https://a.test", ""}, {9, "https://b.test", ""}});
  EXPECT_EQ(cols.archiveFileID, 7);
  EXPECT_EQ(cols.downloadURL, "https://a.test\nhttps://b.test");
}

}  // namespace
}  // namespace vt::services::downloads
