#include <gtest/gtest.h>

#include "catalogue/download_audit.h"
#include "catalogue/download_form.h"
#include "catalogue/download_rows.h"
#include "core/db/transaction.h"
#include "item_test_support.h"

namespace vt {
namespace {

http::Request formRequest(const std::string& body) {
  http::Request req;
  req.method = "POST";
  req.body = body;
  req.headers.set("Content-Type", "application/x-www-form-urlencoded");
  return req;
}

TEST(DownloadRowsFormat, ByteSizes) {
  struct Case {
    int64_t n;
    const char* text;
  } cases[] = {{-5, "-"}, {0, "-"}, {1, "1 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {1536, "1.5 KiB"},
               {1048576, "1.0 MiB"}, {int64_t{1} << 40, "1.0 TiB"}, {int64_t{2048} << 40, "2048.0 TiB"}};
  for (const Case& c : cases) EXPECT_EQ(formatByteSize(c.n), c.text) << c.n;
}

TEST(DownloadRowsForm, ValidatedRows) {
  const std::string label128 = [] {
    std::string s;
    for (int i = 0; i < 128; ++i) s += "%E7%95%8C";  // 界
    return s;
  }();
  const std::string url512 = "HTTPS://x.test/" + std::string(512 - 15, 'a');
  auto rows13 = [](int badLabelRow) {
    std::string body;
    for (int i = 0; i < 13; ++i) {
      body += "&dl_mirror_url[]=https://m.test/" + std::to_string(i) + "&dl_button_label[]=" +
              (i == badLabelRow ? std::string(129, 'l') : "");
    }
    return body.substr(1);
  };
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
    ParsedDownloadRows parsed = parseDownloadRowsFromForm(formRequest(c.body));
    EXPECT_EQ(parsed.code, c.code) << c.name;
    EXPECT_EQ(parsed.rows.size(), c.rows) << c.name;
  }
  ParsedDownloadRows both = parseDownloadRowsFromForm(formRequest("dl_file_id=9&dl_file_id[]=3&dl_file_id[]=4"));
  EXPECT_EQ(both.rows[0].FileID, 3);
}

TEST(DownloadRowsForm, RawRows) {
  EXPECT_EQ(parseDownloadRowsRaw(formRequest("")), DownloadRows{DownloadRowInput{}});
  EXPECT_EQ(parseDownloadRowsRaw(formRequest("dl_button_label[]=+Get+&dl_file_id[]=x")),
            (DownloadRows{{0, "", "Get"}}));
  std::string many;
  for (int i = 0; i < 14; ++i) many += "dl_file_id[]=" + std::to_string(i + 1) + "&";
  EXPECT_EQ(parseDownloadRowsRaw(formRequest(many)).size(), 12u);
}

TEST(DownloadRowsLegacy, ColumnsBothWays) {
  Row item{{"archive_file_id", 7}, {"download_url", "https://a.test/1\n\n  https://b.test/2  \n"}};
  DownloadRows rows = legacyDownloadRowsFromItem(item);
  EXPECT_EQ(rows, (DownloadRows{{7, "", ""}, {0, "https://a.test/1", ""}, {0, "https://b.test/2", ""}}));
  LegacyDownloadColumns cols = syncLegacyDownloadColumnsFromRows({{0, "", "x"}, {7, "https://a.test", ""}, {9, "https://b.test", ""}});
  EXPECT_EQ(cols.archiveFileID, 7);
  EXPECT_EQ(cols.downloadURL, "https://a.test\nhttps://b.test");
}

class DownloadRowsDB : public test::ItemDatabaseTest {
 protected:
  void addFile(int64_t id, int64_t itemID, const char* status, int64_t size = 100, const char* kind = "archive",
               int64_t userID = 1) {
    ASSERT_TRUE(db->InsertPrepared(
        "INSERT INTO vt_item_files (id, item_id, user_id, kind, object_key, original_filename, size_bytes, status) "
        "VALUES (?, ?, ?, ?, ?, 'pkg.zip', ?, ?)",
        {id, itemID > 0 ? Value(itemID) : Value(), userID, kind, "archives/" + std::to_string(id) + ".zip", size, status}));
  }
  void storeRows(int64_t itemID, const DownloadRows& rows) {
    ASSERT_TRUE(withTransaction(*db, [&](Transaction& tx) { return replaceItemDownloadRowsTx(tx, itemID, rows); }));
  }
  Row item(int64_t id) {
    auto r = db->GetRowPrepared("SELECT * FROM vt_items WHERE id = ?", {id});
    return r && *r ? **r : Row{};
  }
};

TEST_F(DownloadRowsDB, StoredRowsWinOverLegacyColumns) {
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET archive_file_id = 7, download_url = 'https://a.test\nhttps://b.test' "
                                 "WHERE id = 5"));
  EXPECT_EQ(itemDownloadRowsResolved(db.get(), 5, item(5)).size(), 3u);
  storeRows(5, {{7, "https://m.test", "Main"}, {0, "https://n.test", ""}});
  EXPECT_EQ(itemDownloadRowsResolved(db.get(), 5, item(5)),
            (DownloadRows{{7, "https://m.test", "Main"}, {0, "https://n.test", ""}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_download_rows WHERE item_id = 5 AND file_id IS NULL "
                  "AND sort_order = 1 AND button_label = ''"), 1);
  storeRows(5, {});
  EXPECT_FALSE(loadStoredDownloadRows(db.get(), 5));
}

TEST_F(DownloadRowsDB, PublicViewsTellFilesFromMirrors) {
  addFile(50, 5, "ready", 1536);
  addFile(51, 5, "pending");
  addFile(52, 5, "pending");
  addFile(53, 3, "ready", 999);  // another item's file
  storeRows(5, {{50, "https://m.test/a", ""}, {51, "https://m.test/b", "Mirror B"}, {52, "", ""}, {53, "", ""}});
  PublicDownloadRowViews out = buildPublicDownloadRowViews(db.get(), 5, item(5));
  ASSERT_EQ(out.views.size(), 4u);
  EXPECT_EQ(out.readyBytes, 1536);
  EXPECT_TRUE(out.anyReady);
  const Value& ready = out.views[0];
  EXPECT_EQ(ready["HasMirror"], Value(false));
  EXPECT_EQ(ready["FileReady"], Value(true));
  EXPECT_EQ(ready["PrimaryHref"].asString(), downloadPathForItem(5) + "?row=0");
  const Value& pendingWithMirror = out.views[1];
  EXPECT_EQ(pendingWithMirror["HasMirror"], Value(true));
  EXPECT_EQ(pendingWithMirror["ZipPendingNoMirror"], Value(false));
  EXPECT_EQ(pendingWithMirror["PrimaryHref"].asString(), downloadPathForItemRow(5, 1));
  EXPECT_EQ(pendingWithMirror["PrimaryButtonLabel"].asString(), "Mirror B");
  EXPECT_EQ(out.views[2]["HasPrimary"], Value(false));
  EXPECT_EQ(out.views[2]["ZipPendingNoMirror"], Value(true));
  EXPECT_EQ(out.views[3]["FileReady"], Value(false)) << "a file of another item is never offered";
  EXPECT_EQ(out.views[3]["RowNum"], Value(4));

  EXPECT_EQ(downloadRowAutoPick(db.get(), 5, {{53, "", ""}, {51, "", ""}, {50, "", ""}}), 2);
  EXPECT_EQ(downloadRowAutoPick(db.get(), 5, {{53, "", ""}, {52, " https://m ", ""}}), 1);
  EXPECT_EQ(downloadRowAutoPick(db.get(), 5, {{53, "", ""}, {52, "", ""}}), -1);
}

TEST_F(DownloadRowsDB, EditListAuditAndPrefill) {
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET archive_file_id = 50, download_url = NULL WHERE id = 5"));
  addFile(50, 5, " ready ", 2048);
  addFile(54, 0, "ready");        // not bound to an item
  addFile(55, 3, "ready");        // bound to item 3
  addFile(56, 5, "ready", 10, "archive", 77);
  storeRows(5, {{0, "https://m.test", ""}});
  EXPECT_EQ(itemDownloadRowsForEdit(db.get(), 5, nullptr), (DownloadRows{{0, "https://m.test", ""}}));
  Row row5 = item(5);
  EXPECT_EQ(itemDownloadRowsForEdit(db.get(), 5, &row5), (DownloadRows{{50, "https://m.test", ""}}));
  storeRows(5, {{54, "", ""}, {55, "", ""}});
  EXPECT_EQ(itemDownloadRowsForEdit(db.get(), 0, &row5), DownloadRows{});

  EXPECT_TRUE(auditItemOwnsArchiveFile(db.get(), 5, 50, &row5));
  EXPECT_TRUE(auditItemOwnsArchiveFile(db.get(), 5, 54, &row5)) << "an unbound file named by a row";
  EXPECT_FALSE(auditItemOwnsArchiveFile(db.get(), 5, 55, &row5)) << "bound to another item";
  EXPECT_FALSE(auditItemOwnsArchiveFile(db.get(), 5, 0, &row5));
  List audit = buildAdminAuditDownloadViews(db.get(), 5, &row5);
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0]["DownloadHref"].asString(), "/admin/audit/5/download?file_id=54");
  EXPECT_EQ(audit[1]["FileName"].asString(), "");

  List prefill = prefDLRowsToMaps(db.get(), 1, {{50, "", ""}, {56, "", ""}});
  EXPECT_EQ(prefill[0]["FileName"].asString(), "pkg.zip");
  EXPECT_EQ(prefill[0]["FileSizeHuman"].asString(), "2.0 KiB");
  EXPECT_EQ(prefill[0]["FileReady"], Value(true)) << "the prefill trims the status";
  EXPECT_EQ(prefill[1]["FileName"].asString(), "") << "another user's file is not described";
}

}  // namespace
}  // namespace vt
