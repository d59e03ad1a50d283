// The back office's item list and its actions: tabs, filters and paging, offline and
// recommendation, the ticked-items summary, re-index, and deletion with the objects in the
// test store.
#include <gtest/gtest.h>

#include <algorithm>

#include "admin/item_edit_screen.h"
#include "admin/items_screen.h"
#include "admin_fixture.h"
#include "core/i18n/translate.h"
#include "platform/base/format.h"
#include "services/upload_store_support.h"
#include "support/test_call.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::net;

namespace {

// Drives the item list, the item actions and the edit page against six known items. The services
// those screens call are replaced by recorders, so a test can check what was requested as well as
// what was stored. A test may swap a service before it posts.
class AdminItemsTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    // A skip in the base set-up does not stop this function by itself.
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* sql :
         {"DELETE FROM vt_item_screenshots", "DELETE FROM vt_item_embeddings", "DELETE FROM vt_item_archive_entries"}) {
      exec(sql);
    }
    // The text is built from the id, so the edit page of item 3 must show "tags-of-3" and cannot
    // pass with another item's tags.
    services.tagsCommaPrefill = [](SqlRunner&, int64_t id) { return "tags-of-" + std::to_string(id); };
    // A single tag name selects the outcome: "fail" is an internal error, "banned" a refusal that
    // the screen turns into a 400. Other input is recorded as id:names/keys, so tags "x,y" saved
    // on item 1 give "1:2/2".
    services.replaceItemTags = [this](Transaction&, SqlRunner&, int64_t id, const std::vector<std::string>& names,
                                      const std::vector<std::string>& keys) -> Status {
      if (names.size() == 1 && names.front() == "fail") return fail("tag store down");
      if (names.size() == 1 && names.front() == "banned") return failInvalid("tag_disabled:banned");
      savedTags.push_back(std::to_string(id) + ":" + std::to_string(names.size()) + "/" + std::to_string(keys.size()));
      return {};
    };
    services.scheduleAIRefresh = [this](const core::RouteContext&, int64_t id) { refreshed.push_back(id); };
    // Records file ids, not item ids.
    services.enqueueArchiveIndex = [this](int64_t fileID) { queued.push_back(fileID); };
    // Keeps the keys in the order they were handed over and reports success without contacting a
    // store.
    services.purgeObjects = [this](const net::CallContext&, SqlRunner&, const Config*,
                                   const std::vector<std::string>& keys) -> Status {
      purged.insert(purged.end(), keys.begin(), keys.end());
      return {};
    };
    // Published 1 (recommended), 2 and 3 (owner 9); offline 4 (was recommended); pending 5; rejected 6.
    exec(
        "INSERT INTO vt_items (id, user_id, item_type, title, status, is_recommend, updated_at) VALUES "
        "(1, 2, 1, 'Alpha 50% tool', 2, 1, 100), (2, 2, 2, 'abc kit', 2, 0, 300), (3, 9, 1, 'Gamma', 2, 0, 200),"
        "(4, 2, 1, 'Offline', 4, 1, 400), (5, 2, 1, 'Pending', 1, 0, 500), (6, 2, 1, 'Rejected', 3, 0, 600)");
  }

  // The handler gets the id as its own argument, apart from the request's path, so a test can pair
  // one path with several ids.
  http::Response edit(http::Request req, std::string_view id) {
    if (req.method == "POST") return serveScreen(adminItemSave, std::move(req), id, services);
    return serveScreen(adminItemDetail, std::move(req), id, services);
  }
  // The method picks the handler: POST goes to the actions with the recorders attached, anything
  // else to the list, which takes no services.
  http::Response run(http::Request req) {
    if (req.method == "POST") return serveScreen(adminItemActions, std::move(req), services);
    return serveScreen(adminItemList, std::move(req));
  }
  http::Response post(const std::string& form) { return run(ajax(request("POST", "/admin/items", "boss", form))); }
  int64_t count(const std::string& sql, const SqlArgs& args = {}) {
    // A failed query gives -1, a value no expected count can equal, so it shows up as a mismatch.
    auto v = db->GetOnePrepared(sql, args);
    return v ? toInt64(*v) : -1;
  }
  // Matches the reply byte for byte, including the key order and the final newline. The text is
  // inserted unescaped.
  static std::string jsonMessage(const std::string& text, bool ok) {
    return "{\"message\":\"" + text + "\",\"success\":" + (ok ? "true" : "false") + "}\n";
  }
  // Expected texts come from the same translation keys the screens use, so rewording a message
  // does not break these tests.
  static std::string msg(const std::string& key) { return T("handlers.admin_items." + key); }
  // The ids of the rows the page shows, in order.
  static std::vector<int> shownIDs(const std::string& body) {
    std::vector<int> ids;
    const std::string mark = "data-item-row=\"";
    // Each search resumes one character past the last hit. The number parse stops at the closing
    // quote, so only the digits of the attribute are read.
    for (auto at = body.find(mark); at != std::string::npos; at = body.find(mark, at + 1)) {
      ids.push_back(std::stoi(body.substr(at + mark.size())));
    }
    return ids;
  }
  // An item id of 0 stores NULL, meaning a file not yet bound to an item. The file is always
  // "ready" and owned by user 2; a test that needs another state updates the row afterwards.
  void file(int64_t id, int64_t itemID, const std::string& key, const char* kind = "archive") {
    exec("INSERT INTO vt_item_files (id, item_id, user_id, kind, object_key, status) VALUES (?, ?, 2, ?, ?, 'ready')",
         {id, itemID > 0 ? Value(itemID) : Value(), kind, key});
  }

  // The recorders append to the vectors below for the length of a test, so a test that counts
  // calls after earlier saves has to clear them first.
  ItemAdminServices services;
  std::vector<int64_t> queued;
  std::vector<std::string> purged, savedTags;
  std::vector<int64_t> refreshed;
};

TEST_F(AdminItemsTest, TabsFiltersAndPages) {
  // The expected order follows updated_at, newest first. Items 2, 3 and 1 carry 300, 200 and 100,
  // and the "all" tab puts item 4 in front with 400. Page 2 is empty because three items fit on
  // the first page, while a negative page is read as the first.
  struct Case {
    const char* query;
    std::vector<int> shown;
  } cases[] = {
      {"", {2, 3, 1}},             // published, newest change first
      {"tab=pending", {2, 3, 1}},  // an unknown tab is the published one
      {"tab=recommend", {1}},      // the offline item that was recommended is not there
      {"tab=offline", {4}},
      {"tab=all", {4, 2, 3, 1}},  // never pending or rejected
      {"tab=all&user_id=9", {3}},
      {"tab=all&q=50%25", {1}},  // "%" keeps its pattern meaning
      {"q=a_c", {2}},            // so does "_"
      {"page=-2", {2, 3, 1}},
      {"page=2", {}},
  };
  for (const Case& c : cases) {
    http::Response res = run(request("GET", std::string("/admin/items?") + c.query, "boss"));
    ASSERT_EQ(res.status, 200) << c.query << res.body;
    EXPECT_EQ(shownIDs(res.body), c.shown) << c.query;
  }
  // The unknown tab must also be marked as the published one, so that the navigation agrees with
  // the rows.
  EXPECT_NE(run(request("GET", "/admin/items?tab=pending", "boss"))
                .body.find("aria-current=\"page\">" + T("admin.items.tab_published")),
            std::string::npos);

  // A partial answer holds the rows without the surrounding page and must not be cached.
  http::Response partial = run(ajax(request("GET", "/admin/items?tab=offline&partial=1", "boss")));
  EXPECT_EQ(partial.headers.get("Cache-Control"), "no-store");
  EXPECT_EQ(partial.body.find("<html"), std::string::npos);
  EXPECT_EQ(shownIDs(partial.body), (std::vector<int>{4}));

  // 32 more published items: a second page of two, with the filters carried in its links.
  std::string values;
  // Each new item uses its id as its change time, so all of them sort below item 3, which has 200.
  // User 9 then owns 33 published items: page one shows item 3 and 131 down to 103, which is 30,
  // and leaves 102, 101 and 100 for page two.
  for (int id = 100; id < 132; ++id)
    values += (values.empty() ? "" : ",") + strf("(%d, 9, 'Bulk %d', 2, %d)", id, id, id);
  exec("INSERT INTO vt_items (id, user_id, title, status, updated_at) VALUES " + values);
  http::Response first = run(request("GET", "/admin/items?user_id=9", "boss"));
  EXPECT_EQ(shownIDs(first.body).size(), 30u);
  const auto next = first.body.find("rel=\"next\"");
  ASSERT_NE(next, std::string::npos);
  // Searching backwards from rel="next" finds the href of the same link. The slice ends right
  // before rel, hence the trailing space in the expected text, and the ampersands are
  // HTML-escaped.
  const auto href = first.body.rfind("href=\"", next);
  EXPECT_EQ(first.body.substr(href, next - href), "href=\"/admin/items?page=2&amp;tab=published&amp;user_id=9\" ");
  EXPECT_EQ(shownIDs(run(request("GET", "/admin/items?user_id=9&page=2", "boss")).body),
            (std::vector<int>{102, 101, 100}));
}

// The cases run in order on shared rows, so the second offline of item 2 is refused because the
// first one succeeded. Toggling flips the stored flag: item 1 goes from 1 to 0 and item 3 from 0
// to 1.
TEST_F(AdminItemsTest, OfflineAndRecommendationOnlyForPublishedItems) {
  // Item 2 has two embeddings and item 3 has one. Taking item 2 offline must switch off exactly
  // two, whatever their locale.
  exec("INSERT INTO vt_item_embeddings (item_id, locale, active) VALUES (2, 'en', 1), (2, 'zh-cn', 1), (3, 'en', 1)");
  struct Case {
    const char* form;
    int status;
    std::string message;
  } cases[] = {
      {"_action=offline&id=2", 200, msg("saved")},
      {"_action=offline&id=2", 400, msg("not_offline")},  // already offline
      {"_action=offline&id=5", 400, msg("not_offline")},  // pending
      {"_action=offline&id=0", 400, msg("bad_id")},
      {"_action=toggle_rec&id=1", 200, msg("saved")},
      {"_action=toggle_rec&id=3", 200, msg("saved")},
      {"_action=toggle_rec&id=4", 400, msg("rec_published_only")},
      {"_action=toggle_rec&id=999", 400, msg("rec_published_only")},
      {"_action=toggle_rec&id=-1", 400, msg("bad_id")},
      {"_action=frobnicate&id=1", 400, msg("bad_action")},
  };
  for (const Case& c : cases) {
    http::Response res = post(c.form);
    EXPECT_EQ(res.status, c.status) << c.form;
    EXPECT_EQ(res.body, jsonMessage(c.message, c.status == 200)) << c.form;
  }
  EXPECT_EQ(count("SELECT status FROM vt_items WHERE id = 2"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_embeddings WHERE active = 0"), 2) << "only the offline item's";
  EXPECT_EQ(count("SELECT is_recommend FROM vt_items WHERE id = 1"), 0);
  EXPECT_EQ(count("SELECT is_recommend FROM vt_items WHERE id = 3"), 1);
  // Item 4 was refused for being offline, so its old recommendation flag stays.
  EXPECT_EQ(count("SELECT is_recommend FROM vt_items WHERE id = 4"), 1);
  // Only the three changes that took effect are logged; refusals leave no entry.
  EXPECT_EQ(actionLog(),
            (std::vector<std::string>{"item.offline|items|item_id=2", "item.toggle_recommend|items|item_id=1 rec=0",
                                      "item.toggle_recommend|items|item_id=3 rec=1"}));

  // Without ajax, an unknown action answers plain text with 400, while a known action that is
  // refused redirects to the list with the reason in the flash parameter.
  http::Response page = run(request("POST", "/admin/items", "boss", "_action=frobnicate"));
  EXPECT_EQ(page.status, 400);
  EXPECT_EQ(page.body, "bad action\n");
  http::Response redirect = run(request("POST", "/admin/items", "boss", "_action=offline&id=5"));
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(redirect.headers.get("Location"), "/admin/items?flash=" + http::queryEscape(msg("not_offline")));
}

TEST_F(AdminItemsTest, TickedItemsAreSummarised) {
  // Ticking nothing is an error of its own and not a summary of zero.
  http::Response none = post("_action=bulk_offline");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body, jsonMessage(msg("need_check"), false));

  // Items 1 and 3 go offline, the latter despite the spaces around its id. "abc" is no id and item
  // 4 is already offline, so two are skipped. The bracketed reason comes from item 4, and one
  // success is enough for a 200.
  http::Response mixed = post("_action=bulk_offline&ids=1&ids=abc&ids=4&ids=%203%20");
  EXPECT_EQ(mixed.status, 200);
  EXPECT_EQ(mixed.body,
            jsonMessage(Tf("handlers.admin_items.bulk_ok", int64_t{2}) +
                            Tf("handlers.admin_items.bulk_skip", int64_t{2}) + "（" + msg("not_offline") + "）",
                        true));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id IN (1, 3) AND status = 4"), 2);

  // With no success at all the summary is sent as a 400.
  http::Response nothing = post("_action=bulk_toggle_rec&ids=0");
  EXPECT_EQ(nothing.status, 400);
  EXPECT_EQ(nothing.body, jsonMessage(Tf("handlers.admin_items.bulk_ok", int64_t{0}) +
                                          Tf("handlers.admin_items.bulk_skip", int64_t{1}),
                                      false))
      << "a bad id alone names no error";
}

TEST_F(AdminItemsTest, ReindexResetsAndQueuesTheItemsArchive) {
  // The two items reach their archive in different ways: item 1 through archive_file_id, item 2
  // only through its download rows.
  file(50, 1, "k/a.zip");
  // Leaves the traces of an earlier failed run, so that the reset of each column can be seen.
  exec(
      "UPDATE vt_item_files SET index_status = 'failed', index_error = 'boom', index_source_etag = 'e', indexed_at = 9 "
      "WHERE id = 50");
  exec("UPDATE vt_items SET archive_file_id = 50 WHERE id = 1");
  // The entry starts without an item; re-indexing must fill in item 1 as its owner.
  exec("INSERT INTO vt_item_archive_entries (file_id, item_id, rel_path) VALUES (50, NULL, 'a.txt')");
  file(70, 2, "k/b.zip");
  file(71, 2, "k/c.zip");
  // The file with the lowest sort order wins. Row 1 has only a mirror address and no file, so row
  // 2 gives file 70, even though the row for file 71 was inserted before it.
  exec(
      "INSERT INTO vt_item_download_rows (item_id, sort_order, file_id, mirror_url) VALUES "
      "(2, 1, NULL, 'https://mirror.test/a'), (2, 3, 71, NULL), (2, 2, 70, NULL)");

  EXPECT_EQ(post("_action=reindex_zip&id=1").body, jsonMessage(msg("reindex_ok"), true));
  EXPECT_EQ(post("_action=reindex_zip&id=2").body, jsonMessage(msg("reindex_ok"), true));
  // Item 3 has neither an archive nor a download row, so there is nothing to queue.
  EXPECT_EQ(post("_action=reindex_zip&id=3").body, jsonMessage(msg("no_zip"), false));
  EXPECT_EQ(post("_action=reindex_zip&id=0").body, jsonMessage(msg("bad_id"), false));

  auto row = db->GetRowPrepared(
      "SELECT index_status, index_error, index_source_etag, indexed_at FROM vt_item_files WHERE id = 50");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(toString((**row)["index_status"]), "pending");
  EXPECT_TRUE((**row)["index_error"].isNull());
  EXPECT_TRUE((**row)["index_source_etag"].isNull());
  EXPECT_EQ(toInt64((**row)["indexed_at"]), 0);
  EXPECT_EQ(count("SELECT item_id FROM vt_item_archive_entries WHERE file_id = 50"), 1);
  // One entry per successful request, in order; the two refusals queued nothing.
  EXPECT_EQ(queued, (std::vector<int64_t>{50, 70}));
  EXPECT_EQ(actionLog(), (std::vector<std::string>{"item.preview_reindex|items|item_id=1 archive_file_id=50",
                                                   "item.preview_reindex|items|item_id=2 archive_file_id=70"}));
}

TEST_F(AdminItemsTest, DeletionRemovesTheItemsObjectsAndKeepsSharedOnes) {
  // This test deletes real objects, so it is skipped where no store is configured. The keys are
  // unique, which keeps runs from meeting each other's objects.
  auto store = test::UploadStore::open();
  if (!store) GTEST_SKIP() << "the test object store is not configured";
  const std::string own = test::UploadStore::uniqueKey("/own.zip");
  const std::string shot = test::UploadStore::uniqueKey("/shot.png");
  const std::string shared = test::UploadStore::uniqueKey("/shared.png");
  for (const std::string& key : {own, shot, shared}) store->put(key, "bytes of " + key);
  // Records the keys as the default recorder does, then really deletes them. It holds the local
  // store by reference, so it may be called only while this test body runs.
  services.purgeObjects = [&](const net::CallContext& call, SqlRunner&, const Config*,
                              const std::vector<std::string>& keys) -> Status {
    purged.insert(purged.end(), keys.begin(), keys.end());
    auto client = NewR2S3APIClient(store->settings().endpoint, "", store->settings().accessKeyID,
                                   store->settings().secretAccessKey);
    // A client that cannot be built is passed on as the purge's own failure.
    if (!client) return std::unexpected(client.error());
    return R2DeleteObjectKeys(call, **client, store->bucket(), keys);
  };
  file(10, 4, "/" + own);  // stored with a leading slash
  file(11, 4, shot, "screenshot");
  file(12, 4, shared, "screenshot");  // a screenshot of item 3 too
  file(13, 4, "k/../escape.zip");     // its row goes, its key is never sent
  exec("UPDATE vt_items SET archive_file_id = 10 WHERE id = 4");
  exec("INSERT INTO vt_item_download_rows (item_id, sort_order, file_id) VALUES (4, 1, 10)");
  // File 12 belongs to item 4 by its row but is shown by item 3 as well, which is what has to
  // protect it.
  exec("INSERT INTO vt_item_screenshots (item_id, file_id) VALUES (4, 11), (4, 12), (3, 12)");

  EXPECT_EQ(post("_action=delete&id=4").body, jsonMessage(msg("deleted"), true));
  // The leading slash is gone from the first key, since the object was put under the key without
  // it. The shared file and the key containing ".." are not handed over.
  EXPECT_EQ(purged, (std::vector<std::string>{own, shot}));
  EXPECT_FALSE(store->exists(own));
  EXPECT_FALSE(store->exists(shot));
  EXPECT_TRUE(store->exists(shared)) << "another item still shows it";
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id = 4"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE id IN (10, 11, 13)"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE id = 12"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_screenshots WHERE item_id = 3 AND file_id = 12"), 1);
  // Three file rows were removed, 10, 11 and 13, but only two objects, because the row of file 13
  // goes without its key being sent.
  EXPECT_EQ(actionLog(), (std::vector<std::string>{"item.delete|items|item_id=4 status=4 files=3 r2=2"}));
}

// Covers items that may not be deleted, then a store that fails once the rows are gone.
TEST_F(AdminItemsTest, DeletionRefusalsAndAStoreFailureAfterTheCommit) {
  // Items 5 and 6 are pending and rejected; deletion accepts only published and offline items.
  struct Case {
    const char* form;
    std::string message;
  } refusals[] = {
      {"_action=delete&id=0", msg("bad_id")},
      {"_action=delete&id=999", msg("not_found")},
      {"_action=delete&id=5", msg("delete_pub_or_off")},
      {"_action=delete&id=6", msg("delete_pub_or_off")},
  };
  for (const Case& c : refusals) EXPECT_EQ(post(c.form).body, jsonMessage(c.message, false)) << c.form;
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id IN (5, 6)"), 2);

  file(20, 2, "k/two.zip");
  // Names the key in the error so that the reply can be checked to carry it to the administrator.
  services.purgeObjects = [](const net::CallContext&, SqlRunner&, const Config*,
                             const std::vector<std::string>& keys) -> Status {
    return fail("r2 delete: key=" + keys.front() + " code=AccessDenied msg=no");
  };
  http::Response res = post("_action=delete&id=2");
  // The reply stays a success because the item is gone; the leftover object is only reported in
  // the message.
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body,
            jsonMessage(msg("deleted_objects_left") + ": r2 delete: key=k/two.zip code=AccessDenied msg=no", true));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id = 2"), 0) << "the database change had committed";
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE id = 20"), 0);
}

TEST_F(AdminItemsTest, EditPageShowsTheItemAndItsFiles) {
  // Each file tests one way onto the page. File 50 is bound to no item and appears through
  // archive_file_id, file 51 appears through its item_id, and file 52 belongs to item 9 and must
  // stay out.
  file(50, 0, "k/archive.zip");
  file(51, 3, "k/shot.png", "screenshot");
  file(52, 9, "k/other.zip");
  // 1250 cents must come back in the price field as 12.50.
  exec("UPDATE vt_items SET archive_file_id = 50, price_cents = 1250 WHERE id = 3");
  http::Response res = edit(request("GET", "/admin/items/3?back=tab%3Doffline", "boss"), "3");
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_NE(res.body.find("value=\"Gamma\""), std::string::npos);
  EXPECT_NE(res.body.find("value=\"12.50\""), std::string::npos);
  EXPECT_NE(res.body.find("value=\"tags-of-3\""), std::string::npos);
  EXPECT_NE(res.body.find("k/archive.zip"), std::string::npos);
  EXPECT_NE(res.body.find("k/shot.png"), std::string::npos);
  EXPECT_EQ(res.body.find("k/other.zip"), std::string::npos);
  // The embed value is trimmed before it is compared, so " 1 " still turns the navigation off.
  http::Response embedded = edit(request("GET", "/admin/items/3?embed=%201%20", "boss"), "3");
  EXPECT_NE(embedded.body.find("value=\"Gamma\""), std::string::npos);
  EXPECT_EQ(embedded.body.find("admin-nav"), std::string::npos) << "no back-office chrome";
  EXPECT_NE(res.body.find("admin-nav"), std::string::npos);
  // Item 5 is pending and absent from the list, yet its edit page opens.
  EXPECT_NE(edit(request("GET", "/admin/items/5", "boss"), "5").status, 404) << "any status";
  // Zero, text and an unknown id all give the same 404.
  for (const char* id : {"0", "abc", "999"})
    EXPECT_EQ(edit(request("GET", "/admin/items/x", "boss"), id).status, 404) << id;
  EXPECT_EQ(edit(request("POST", "/admin/items/999", "boss", "title=x"), "999").status, 404);
}

// Works through the refusals first, then the length limits, the clean-up of stored values, and
// finally what a failing tag store leaves behind.
TEST_F(AdminItemsTest, MetadataSaveValidatesInOrderAndStores) {
  std::string wideTitle;  // 256 characters of three bytes each
  for (int i = 0; i < 256; ++i) wideTitle += "%E4%B8%AD";
  struct Refusal {
    std::string form;
    std::string key;
  } refusals[] = {
      {"price_yuan=abc&title=", "bad_price"},  // the price is looked at before the title
      {"price_yuan=1x&title=T", "bad_price"},
      {"title=%20%20", "need_title"},
      {"title=" + wideTitle, "title_long"},
      {"title=T&version=" + std::string(65, 'v'), "version_long"},
      {"title=T&tags="
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       "bad_tags"},
  };
  // Each form is refused for one expected reason. The first has a bad price and an empty title, so
  // it also fixes the order of the checks.
  for (const Refusal& r : refusals) {
    http::Response res = edit(ajax(request("POST", "/admin/items/1", "boss", r.form)), "1");
    EXPECT_EQ(res.status, 400) << r.form;
    EXPECT_EQ(res.body, jsonMessage(msg(r.key), false)) << r.form;
  }
  // At the limits both are stored whole.
  const std::string longest = wideTitle.substr(9);
  ASSERT_EQ(
      edit(ajax(request("POST", "/admin/items/1", "boss", "title=" + longest + "&version=" + std::string(64, 'v'))),
           "1")
          .status,
      200);
  // CHAR_LENGTH counts characters, so 255 shows the title was stored uncut although it takes 765
  // bytes.
  EXPECT_EQ(count("SELECT CHAR_LENGTH(title) FROM vt_items WHERE id = 1"), 255);
  EXPECT_EQ(count("SELECT LENGTH(version) FROM vt_items WHERE id = 1"), 64);
  // The save at the limits was recorded too; clearing it lets the totals below equal the number of
  // cases.
  savedTags.clear();
  refreshed.clear();

  // 12.345 rounds up to 1235 cents, but 1.005 gives 100 because its nearest double lies just under
  // it. A negative price becomes 0. The last case depends on the one before: the empty price keeps
  // the 0 that "-3" stored. Currencies are trimmed and uppercased, with CNY for "EURO" and for an
  // empty value, and access 7 and -2 end up as 1 and 0.
  struct Case {
    const char* price;
    const char* currency;
    const char* access;
    int64_t cents;
    const char* storedCurrency;
    int64_t storedAccess;
  } cases[] = {
      {"12.345", "usd%20", "7", 1235, "USD", 1},
      {"1.005", "EURO", "-2", 100, "CNY", 0},
      {"-3", "jpy", "1", 0, "JPY", 1},
      {"", "", "0", 0, "CNY", 0},  // an empty price keeps the stored cents
  };
  for (const Case& c : cases) {
    // The encoded bytes test the clean-up. The NUL in detail_html is dropped, giving "bodyx". In
    // download_url each line is trimmed, blank lines vanish and CRLF becomes a single newline,
    // giving "a\nb\nc".
    const std::string form = std::string(
                                 "title=%20New%20&version=2.0&intro=hi&detail_html=body%00x&release_log=r"
                                 "&download_url=%20a%0D%0A%0D%0Ab%20%0Ac&related_url=u&demo_url=d&tags=x,y"
                                 "&price_yuan=") +
                             c.price + "&price_currency=" + c.currency + "&access_mode=" + c.access;
    http::Response res = edit(request("POST", "/admin/items/1", "boss", form), "1");
    EXPECT_EQ(res.status, 302) << form;
    EXPECT_EQ(res.headers.get("Location"), "/admin/items/1?flash=" + http::queryEscape(msg("saved")));
    auto row = db->GetRowPrepared(
        "SELECT title, version, detail_html, download_url, price_cents, price_currency, "
        "access_mode, status FROM vt_items WHERE id = 1");
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(toString((**row)["title"]), "New");
    EXPECT_EQ(toString((**row)["detail_html"]), "bodyx");
    EXPECT_EQ(toString((**row)["download_url"]), "a\nb\nc");
    EXPECT_EQ(toInt64((**row)["price_cents"]), c.cents) << c.price;
    EXPECT_EQ(toString((**row)["price_currency"]), c.storedCurrency) << c.currency;
    EXPECT_EQ(toInt64((**row)["access_mode"]), c.storedAccess) << c.access;
    // Saving the texts must not change the publication status.
    EXPECT_EQ(toInt64((**row)["status"]), 2);
  }
  EXPECT_EQ(savedTags.size(), 4u);
  EXPECT_EQ(savedTags.front(), "1:2/2");
  EXPECT_EQ(refreshed, (std::vector<int64_t>{1, 1, 1, 1}));

  // Saving an offline item refreshes nothing. A failing tag store rolls the texts back and answers
  // the generic failure without its own text; the tag service's refusal of a disabled tag is a 400
  // naming the tag.
  ASSERT_EQ(edit(ajax(request("POST", "/admin/items/4", "boss", "title=Still")), "4").status, 200);
  testing::internal::CaptureStderr();
  // The new title is sent along with the failing tag, so a title of "Lost" in the table would show
  // that the texts were stored without their tags.
  http::Response failed = edit(ajax(request("POST", "/admin/items/4", "boss", "title=Lost&tags=fail")), "4");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("tag store down"), std::string::npos);
  EXPECT_EQ(failed.status, 500);
  EXPECT_NE(failed.body.find(T("error_internal_message")), std::string::npos) << failed.body;
  EXPECT_EQ(failed.body.find("tag store down"), std::string::npos) << failed.body;
  http::Response refused = edit(ajax(request("POST", "/admin/items/4", "boss", "title=Lost&tags=banned")), "4");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, jsonMessage(T("handlers.admin_tags.ensure_disabled") + "：banned", false));
  // The title is still the one from the last good save, so both failed attempts were rolled back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_items WHERE id = 4 AND title = 'Still'"), 1);
  // Still the four refreshes of item 1: neither the offline save nor the two failures added one.
  EXPECT_EQ(refreshed.size(), 4u);
  // The newest entry is the successful save without tags, so the failures after it logged no
  // update.
  EXPECT_EQ(actionLog().back(), "item.update_meta|items|item_id=4 tags=0");
}

TEST_F(AdminItemsTest, BindingAnArchive) {
  // Only file 60 can be bound to item 1. The others each break one rule: 61 belongs to item 3, 62
  // is not an archive, and 63 has not finished uploading.
  file(60, 0, "k/free.zip");
  file(61, 3, "k/other-item.zip");
  file(62, 0, "k/shot.png", "screenshot");
  file(63, 0, "k/uploading.zip");
  // The helper inserts files as "ready", so the unfinished state is set afterwards.
  exec("UPDATE vt_item_files SET status = 'uploading' WHERE id = 63");
  // A file held by another item gets the same answer as one that does not exist. A missing file id
  // and an item id of 0 share one message.
  struct Case {
    const char* form;
    std::string key;
  } refusals[] = {
      {"_action=bind_archive&id=1", "need_ids"},
      {"_action=bind_archive&id=0&file_id=60", "need_ids"},
      {"_action=bind_archive&id=999&file_id=60", "not_found"},
      {"_action=bind_archive&id=1&file_id=999", "file_missing"},
      {"_action=bind_archive&id=1&file_id=61", "file_missing"},
      {"_action=bind_archive&id=1&file_id=62", "need_archive"},
      {"_action=bind_archive&id=1&file_id=63", "need_ready"},
  };
  for (const Case& c : refusals) EXPECT_EQ(post(c.form).body, jsonMessage(msg(c.key), false)) << c.form;
  // Two of the refused requests named file 60, and it must still be free for the binding below.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_files WHERE id = 60 AND item_id IS NULL"), 1);

  // A plain form post returns to the edit page of the item, not to the list as the offline action
  // does.
  http::Response bound = run(request("POST", "/admin/items", "boss", "_action=bind_archive&id=1&file_id=60"));
  EXPECT_EQ(bound.headers.get("Location"), "/admin/items/1?flash=" + http::queryEscape(msg("saved")));
  EXPECT_EQ(count("SELECT archive_file_id FROM vt_items WHERE id = 1"), 60);
  // Binding writes both sides: the item points to the file and the file names the item as its
  // owner.
  EXPECT_EQ(count("SELECT item_id FROM vt_item_files WHERE id = 60"), 1);
  EXPECT_EQ(actionLog(), (std::vector<std::string>{"item.bind_archive|items|item_id=1 archive_file_id=60"}));
}

}  // namespace
}  // namespace vt::admin
