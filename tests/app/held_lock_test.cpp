// A row another client holds locked past the lock wait: every route that writes answers "busy"
// (503 with Retry-After) in its own form, JSON or page, and writes nothing, whatever its handler
// makes of the failure. So does a route that runs under a named lock another client holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/route_table_fixture.h"
#include "db/database.h"
#include "db/named_lock.h"
#include "platform/http/escape.h"
#include "platform/mysql/pool.h"
#include "services/captcha/captcha.h"
#include "services/storage/r2_settings.h"
#include "services/upload_store_support.h"

namespace vt {

using namespace core;

namespace {

constexpr int64_t kLiveItem = 801;     // published, the administrator's
constexpr int64_t kEditedItem = 802;   // pending, the member's, edited through the form
constexpr int64_t kAuditedItem = 803;  // pending, the member's, up for review
constexpr int64_t kUpload = 901;       // the member's unfinished upload
constexpr int64_t kShot = 902;         // the member's ready files the item form names
constexpr int64_t kArchive = 903;
constexpr int64_t kArticle = 601;  // the member's draft
constexpr int64_t kThread = 1;     // between the member and the administrator
constexpr int64_t kTicket = 1;     // the member's, open

// One write as a browser sends it, what the other client holds, and the tables it writes.
struct HeldCase {
  const char* family;
  const char* target;
  const char* user;
  std::string body;  // JSON when it starts with "{", else a form
  std::string held;  // a SELECT of the row held FOR UPDATE, or the name of the named lock held
  std::vector<std::string> written;
};

enum class Held { Row, NamedLock };

std::string form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    out += (out.empty() ? "" : "&") + http::queryEscape(key) + "=" + http::queryEscape(value);
  }
  return out;
}

class HeldLockTest : public test::RouteTableTest {
 protected:
  void SetUp() override {
    test::RouteTableTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The site's own pool, with a lock wait of one second so that each case takes about one.
    db::DatabaseConfig quick = *suiteConfig_;
    quick.lockWaitSeconds = 1;
    auto opened = db::InitDB(quick);
    ASSERT_TRUE(opened) << opened.error().message;
    db = *opened;
    for (const char* sql :
         {"DELETE FROM vt_item_likes", "DELETE FROM vt_item_favorites", "DELETE FROM vt_item_comments",
          "DELETE FROM vt_item_reports", "DELETE FROM vt_user_follows", "DELETE FROM vt_user_pm_threads",
          "DELETE FROM vt_user_pm_messages", "DELETE FROM vt_tickets", "DELETE FROM vt_ticket_replies",
          "DELETE FROM vt_articles", "DELETE FROM vt_storage_leftovers"}) {
      exec(sql);
    }
    exec(
        "INSERT INTO vt_items (id, user_id, item_type, title, version, intro, status) VALUES "
        "(?, 1, 1, 'Live', '1.0', 'x', 2), (?, 2, 2, 'Mine', '1.0', 'x', 1), (?, 2, 2, 'Up', '1.0', 'x', 1)",
        {kLiveItem, kEditedItem, kAuditedItem});
    exec(
        "INSERT INTO vt_item_files (id, item_id, user_id, kind, storage, bucket, object_key, original_filename, "
        "etag, size_bytes, content_type, status, index_status) VALUES "
        "(?, NULL, 2, 'screenshot', 'r2', 'b', 'u/901.png', 'a.png', '', 10, 'image/png', 'pending', ''), "
        "(?, NULL, 2, 'screenshot', 'r2', 'b', 'u/902.png', 'b.png', 'e', 10, 'image/png', 'ready', ''), "
        "(?, NULL, 2, 'archive', 'r2', 'b', 'u/903.zip', 'c.zip', 'e', 10, 'application/zip', 'ready', 'ready')",
        {kUpload, kShot, kArchive});
    exec("INSERT INTO vt_dict_categories (id, slug, name_zh, name_en, status) VALUES (7, 'tools', '工具', 'Tools', 1)");
    exec("INSERT INTO vt_dict_databases (id, slug, name_zh, status) VALUES (4, 'none', '无', 1)");
    exec("INSERT INTO vt_dict_code_langs (id, slug, name_zh, name_en, status) VALUES (3, 'cpp', 'C++', 'C++', 1)");
    exec("INSERT INTO vt_item_favorites (user_id, item_id, created_at) VALUES (2, ?, 1)", {kLiveItem});
    exec(
        "INSERT INTO vt_item_reports (reporter_id, target_type, item_id, reason, detail, status) "
        "VALUES (1, 1, ?, 'spam', '', 0)",
        {kLiveItem});
    exec("INSERT INTO vt_user_follows (follower_id, followee_id, created_at) VALUES (2, 1, 1)");
    exec("INSERT INTO vt_user_pm_threads (id, user_small, user_large) VALUES (?, 1, 2)", {kThread});
    exec("INSERT INTO vt_tickets (id, ticket_no, user_id, title, content, status) VALUES (?, 'T1', 2, 't', 'c', 1)",
         {kTicket});
    exec("INSERT INTO vt_articles (id, user_id, title, summary, content_raw, status) VALUES (?, 2, 'a', 's', 'b', 0)",
         {kArticle});
    exec(
        "INSERT INTO vt_config (config_key, config_value, config_type) VALUES ('language_allow_switch', '1', "
        "'boolean') ON DUPLICATE KEY UPDATE config_value = '1'");
    services::processCaptchaStore().put("held-lock", "ABCD");
    holderPool_ = db->pool()->alike({.maxOpen = 1, .maxIdle = 1});
  }

  // What the tables hold (their rows, each column told apart from NULL), to tell a write that
  // happened from none.
  std::string contents(const std::vector<std::string>& tables) {
    std::string out;
    for (const std::string& table : tables) {
      auto columns = db->GetOnePrepared(
          "SELECT GROUP_CONCAT(CONCAT('`', COLUMN_NAME, '`') ORDER BY ORDINAL_POSITION) FROM "
          "information_schema.COLUMNS "
          "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?",
          {table});
      EXPECT_TRUE(columns) << table;
      auto sum = db->GetOnePrepared("SELECT CONCAT(COUNT(*), ':', COALESCE(BIT_XOR(CRC32(JSON_ARRAY(" +
                                    db::toString(columns.value_or(Value())) + "))), 0)) FROM " + table);
      EXPECT_TRUE(sum) << table << ": " << (sum ? "" : sum.error().message);
      out += table + "=" + db::toString(sum.value_or(Value())) + " ";
    }
    return out;
  }

  http::Response post(const HeldCase& c) {
    http::Request req = request("POST", c.target, c.user);
    req.body = c.body;
    req.headers.set("Content-Type", c.body.starts_with("{") ? "application/json" : "application/x-www-form-urlencoded");
    core::LocaleBinding bound(core::ResolveLocale(&req));
    return serve(std::move(req));
  }

  // Posts the write while a second client holds the case's row (in a transaction) or named lock:
  // the answer is busy in the route's own form, and nothing was written.
  void expectBusyWhileHeld(const HeldCase& c, Held how) {
    SCOPED_TRACE(c.family);
    const std::string before = contents(c.written);
    auto holder = holderPool_->acquire();
    ASSERT_TRUE(holder);
    if (how == Held::Row) {
      ASSERT_TRUE((*holder)->exec("START TRANSACTION", {}));
      auto held = (*holder)->query(c.held + " FOR UPDATE", {});
      ASSERT_TRUE(held) << held.error().message;
    } else {
      auto held = (*holder)->query("SELECT GET_LOCK(" + std::string(db::kNamedLockKey) + ", 0) AS got", {c.held});
      ASSERT_TRUE(held && held->rows.size() == 1) << (held ? "" : held.error().message);
      ASSERT_EQ(db::toInt64(held->rows[0].at("got")), 1) << "the holder took the lock";
    }
    http::Response res = post(c);
    if (how == Held::Row) {
      ASSERT_TRUE((*holder)->exec("ROLLBACK", {}));
    } else {
      ASSERT_TRUE((*holder)->query("SELECT RELEASE_LOCK(" + std::string(db::kNamedLockKey) + ")", {c.held}));
    }

    EXPECT_EQ(res.status, 503) << res.body.substr(0, 300);
    EXPECT_EQ(res.headers.get("Retry-After"), "5");
    const bool json = std::string(c.target).starts_with("/api/");
    EXPECT_EQ(res.headers.get("Content-Type").starts_with("application/json"), json) << res.headers.get("Content-Type");
    if (json) {
      EXPECT_EQ(test::jsonMember(res.body, "message"), T("database_busy_message"));
    } else {
      EXPECT_NE(res.body.find(T("site_unavailable_title")), std::string::npos) << res.body.substr(0, 300);
    }
    EXPECT_EQ(contents(c.written), before) << "a busy answer wrote something";
  }

  static std::string itemForm() {
    return form({{"edit_id", std::to_string(kEditedItem)},
                 {"resource_kind", "software"},
                 {"title", "Tiny Tool"},
                 {"version", "1.0.2"},
                 {"main_lang_id", "3"},
                 {"license_type", "2"},
                 {"ui_lang", "1"},
                 {"category_id", "7"},
                 {"database_id", "4"},
                 {"screenshot_file_ids", std::to_string(kShot)},
                 {"cover_file_id", std::to_string(kShot)},
                 {"dl_file_id[]", std::to_string(kArchive)},
                 {"dl_mirror_url[]", ""},
                 {"dl_button_label[]", "Main"},
                 {"intro", "A tiny tool."},
                 {"detail_html", "It does one thing."},
                 {"agree_terms", "on"},
                 {"tags", "cli"}});
  }

 private:
  std::shared_ptr<mysql::Pool> holderPool_;  // the second client
};

TEST_F(HeldLockTest, EveryWriteAnswersBusyInItsOwnFormAndWritesNothing) {
  const std::string live = std::to_string(kLiveItem);
  const HeldCase cases[] = {
      {"upload",
       "/api/upload/delete",
       "member",
       R"({"file_id": 901})",
       "SELECT id FROM vt_item_files WHERE id = 901",
       {"vt_item_files", "vt_storage_leftovers"}},
      {"votes",
       "/api/item/801/like",
       "member",
       "",
       "SELECT id FROM vt_items WHERE id = 801",
       {"vt_items", "vt_item_likes"}},
      {"favourites",
       "/api/item/favorite",
       "member",
       R"({"item_id": 801})",
       "SELECT item_id FROM vt_item_favorites WHERE user_id = 2 AND item_id = 801",
       {"vt_item_favorites"}},
      {"comments",
       "/api/item/801/comment",
       "member",
       R"({"content": "Nice", "captcha_key": "held-lock", "captcha": "abcd"})",
       "SELECT id FROM vt_item_comments WHERE item_id = 801",
       {"vt_item_comments"}},
      {"reports",
       "/api/item/801/report",
       "member",
       R"({"reason": "spam", "detail": "copied"})",
       "SELECT id FROM vt_item_reports WHERE item_id = 801",
       {"vt_item_reports"}},
      {"follows",
       "/api/user/follow",
       "member",
       R"({"user_id": 1, "follow": false})",
       "SELECT followee_id FROM vt_user_follows WHERE follower_id = 2 AND followee_id = 1",
       {"vt_user_follows"}},
      {"private messages",
       "/api/user/pm/send",
       "member",
       R"({"peer_user_id": 1, "content": "hi"})",
       "SELECT id FROM vt_user_pm_threads WHERE id = 1",
       {"vt_user_pm_threads", "vt_user_pm_messages"}},
      {"tickets",
       "/api/user/ticket/reply",
       "member",
       form({{"ticket_id", "1"}, {"content", "Any news?"}}),
       "SELECT id FROM vt_tickets WHERE id = 1",
       {"vt_tickets", "vt_ticket_replies"}},
      {"item form",
       "/user/submit",
       "member",
       itemForm(),
       "SELECT id FROM vt_items WHERE id = 802",
       {"vt_items", "vt_item_files", "vt_item_download_rows", "vt_item_screenshots"}},
      {"article editor",
       "/user/article/submit?id=601",
       "member",
       form({{"title", "Notes"}, {"summary", "Short"}, {"tags", "cpp"}, {"content_body", "Body"}, {"action", "draft"}}),
       "SELECT id FROM vt_articles WHERE id = 601",
       {"vt_articles"}},
      {"moderation",
       "/admin/audit/803",
       "boss",
       form({{"action", "approve"}}),
       "SELECT id FROM vt_items WHERE id = 803",
       {"vt_items"}},
      {"settings",
       "/admin/config",
       "boss",
       form({{"cfg_preview_max_unzip_bytes", "64"},
             {"cfg_upload_max_file_bytes", "64"},
             {"language_default", "en"},
             {"language_allow_switch", "1"}}),
       "SELECT id FROM vt_config WHERE config_key = 'language_allow_switch'",
       {"vt_config"}},
      {"profile",
       "/user/profile",
       "member",
       form({{"username", "member"}, {"nickname", "New name"}}),
       "SELECT id FROM vt_users WHERE id = 2",
       {"vt_users"}},
  };
  for (const HeldCase& c : cases) expectBusyWhileHeld(c, Held::Row);
}

// The writes that test a requester's limit and store under a named lock of that requester (new
// tickets, source inquiries, upload slots): a lock another client holds past the lock wait is a
// busy database too, answered 503 with Retry-After, not a failure of the site.
TEST_F(HeldLockTest, AWriteUnderANamedLockHeldElsewhereAnswersBusy) {
  auto store = test::UploadStore::open();
  if (!store) GTEST_SKIP() << "VANTREL_TEST_S3_* not set (scripts/services/s3.sh start DIR PORT BUCKET)";
  services::SyncR2RuntimeCache(store->settings());
  struct ForgetStorage {
    ~ForgetStorage() { services::SyncR2RuntimeCache(std::nullopt); }
  } forget;
  const std::string member = std::to_string(kMemberID);
  const HeldCase cases[] = {
      {"tickets",
       "/api/user/ticket/create",
       "member",
       form({{"category", "technical"}, {"title", "Broken"}, {"content", "It stopped working."}}),
       "vt_ticket_create_" + member,
       {"vt_tickets"}},
      {"source inquiries",
       "/api/source/inquiry",
       "member",
       R"({"contact": "member@example.org", "description": "A forum in C++ with a plugin system."})",
       "vt_inquiry_user_" + member,
       {"vt_source_inquiries"}},
      {"upload slots",
       "/api/upload/presign",
       "member",
       R"({"kind": "screenshot", "filename": "a.png", "content_type": "image/png", "size_bytes": 10})",
       "vt_upload_presign_" + member,
       {"vt_item_files"}},
  };
  for (const HeldCase& c : cases) expectBusyWhileHeld(c, Held::NamedLock);
}

}  // namespace
}  // namespace vt
