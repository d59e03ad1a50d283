#include "services/records/item_records.h"

#include <gtest/gtest.h>

#include "core/db/convert.h"
#include "core/db/database.h"
#include "support/schema_loader.h"

namespace vt {
namespace {

TEST(ItemRecords, ResourceKindsAndColumns) {
  struct Case {
    const char* kind;
    int itemType;
    std::optional<int> codeKind;
  };
  const Case cases[] = {{"software", 2, std::nullopt}, {"framework", 1, 1}, {"system", 1, 2}};
  for (const Case& c : cases) {
    auto columns = itemTypeForResourceKind(c.kind);
    ASSERT_TRUE(columns) << c.kind;
    EXPECT_EQ(*columns, (ItemTypeColumns{c.itemType, c.codeKind})) << c.kind;
    EXPECT_EQ(resourceKindOf(c.itemType, c.codeKind), c.kind);
  }
  EXPECT_FALSE(itemTypeForResourceKind("Software"));
  EXPECT_EQ(resourceKindOf(1, std::nullopt), "");
  EXPECT_EQ(resourceKindOf(3, 1), "");
}

TEST(ItemRecords, CodedValueLabels) {
  EXPECT_EQ(licenseTypeLabelKey(1), "license_share");
  EXPECT_EQ(licenseTypeLabelKey(2), "license_os");
  EXPECT_EQ(licenseTypeLabelKey(5), "license_commercial");
  EXPECT_EQ(uiLangLabelKey(1), "ui_lang_multi");
  EXPECT_EQ(uiLangLabelKey(3), "ui_lang_zh_tw");
  EXPECT_EQ(uiLangLabelKey(4), "ui_lang_zh_cn");
  EXPECT_EQ(codeKindLabelKey(1), "code_kind_framework");
  EXPECT_EQ(codeKindLabelKey(2), "code_kind_system");
  for (int64_t outside : {0, -1, 6, 99}) {
    EXPECT_EQ(licenseTypeLabelKey(outside), "") << outside;
    EXPECT_EQ(codeKindLabelKey(outside), "") << outside;
  }
  EXPECT_EQ(uiLangLabelKey(5), "");
}

TEST(ItemRecords, FileStatusAndKinds) {
  for (const char* ready : {"ready", " READY ", "Ready"}) EXPECT_TRUE(fileStatusReady(Value(ready))) << ready;
  for (const char* other : {"pending", "failed", "", "readyx"}) EXPECT_FALSE(fileStatusReady(Value(other))) << other;
  EXPECT_FALSE(fileStatusReady(Value()));
  for (const char* kind : {"screenshot", "video", "archive", "attachment", "article_cover", "article_image"}) {
    EXPECT_TRUE(isUploadKind(kind)) << kind;
  }
  EXPECT_FALSE(isUploadKind("article_attachment")) << "a file-host kind, never uploaded";
  EXPECT_FALSE(isUploadKind("Archive"));
}

class ItemRecordStore : public test::InstallSchemaTest {
 protected:
  void SetUp() override {
    InstallSchemaTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto opened = OpenMySQL(*suiteConfig_);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
  }
  void TearDown() override {
    if (db) (void)db->Close();
  }
  std::shared_ptr<Database> db;
};

TEST_F(ItemRecordStore, RowsReadBackWithTheirTypes) {
  auto file = db->InsertPrepared(
      "INSERT INTO vt_item_files (user_id, kind, storage, bucket, object_key, original_filename, size_bytes, "
      "content_type, status, created_at) VALUES (7, 'archive', 'r2', 'b', 'u/7/a.zip', 'a.zip', 5000000000, "
      "'application/zip', 'pending', 1700000000)");
  ASSERT_TRUE(file) << file.error().message;
  auto item = db->InsertPrepared(
      "INSERT INTO vt_items (user_id, item_type, code_kind, title, version, main_lang_id, license_type, ui_lang, "
      "intro, archive_file_id, status, created_at, updated_at) VALUES (7, 1, 2, '标题 title', '1.0.0', 3, 2, 4, "
      "'intro', ?, ?, 1700000000, 1700000000)",
      {*file, static_cast<int>(kItemPending)});
  ASSERT_TRUE(item) << item.error().message;
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET item_id = ?, status = 'ready', index_status = 'pending' WHERE id = ?",
                                 {*item, *file}));

  auto itemRow = loadItem(*db, *item);
  ASSERT_TRUE(itemRow && *itemRow);
  const Row& i = **itemRow;
  EXPECT_EQ(toString(i.at("title")), "标题 title");
  EXPECT_EQ(resourceKindOf(static_cast<int>(toInt64(i.at("item_type"))), static_cast<int>(toInt64(i.at("code_kind")))),
            "system");
  EXPECT_TRUE(i.at("os_id").isNull());
  EXPECT_EQ(toString(i.at("price_currency")), "CNY");
  EXPECT_EQ(toInt64(i.at("access_mode")), 0);
  EXPECT_EQ(toInt64(i.at("archive_file_id")), *file);

  auto fileRow = loadItemFile(*db, *file);
  ASSERT_TRUE(fileRow && *fileRow);
  EXPECT_EQ(toInt64((**fileRow).at("item_id")), *item);
  EXPECT_EQ(toInt64((**fileRow).at("size_bytes")), 5000000000);
  EXPECT_TRUE(fileStatusReady((**fileRow).at("status")));
  EXPECT_EQ(toString((**fileRow).at("index_status")), kIndexPending);

  auto missing = loadItem(*db, *item + 1000);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

}  // namespace
}  // namespace vt
