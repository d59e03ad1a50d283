/*
 * Checks the public item page at two levels: through the route handlers, for status codes, cookies
 * and HTML, and through publicItemPageView with publicItemPageData, for the values handed to the
 * template. The tests change rows in a real database and build the page again, so they also cover
 * what is kept between views and when a change replaces it. Several tests break a column or alter
 * shared settings for a moment; they collect their results, restore the database and only then
 * compare. The archive tests also rely on the background index queue and have to wait for it
 * before reading its outcome.
 */
#include "catalogue/item_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "catalogue/item_view_data.h"
#include "core/masks/masks.h"
#include "core/session/session_user.h"
#include "core/session_fixture.h"
#include "db/transaction.h"
#include "item_test_support.h"
#include "services/archive_index/archive_index_queue.h"
#include "services/archive_index/archive_index_state.h"
#include "services/downloads/download_rows.h"
#include "services/storage/r2_settings.h"
#include "stores/items/item_reads.h"
#include "support/text_contains.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

class ItemPage : public test::ItemPagesTest {
 protected:
  // The base set-up may skip or fail, and without this return the statement below would run on a
  // fixture that is not ready. User 1 owns the files added here and has an empty nickname on
  // purpose, so that the author falls back to the username.
  void SetUp() override {
    ItemPagesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(
        db->UpdatePrepared("REPLACE INTO vt_users (id, username, nickname, email, role, group_id, status) "
                           "VALUES (1, 'owner', '', 'owner@example.test', 0, 2, 1)"));
  }
  // A failed read and an absent item both come back as an empty record, so a wrong id shows up as
  // odd page values and not as a crash.
  stores::ItemRecord item(int64_t id) {
    auto r = stores::itemByID(*db, id);
    return r && *r ? **r : stores::ItemRecord{};
  }
  // Goes around the route and its status checks, so a pending item can be built as well, and
  // preview has to be asked for explicitly. English is bound for the whole call because names are
  // chosen by the current language. A view that could not be built makes value() throw, which
  // fails the test.
  Map data(int64_t id, const test::Visitor& who = guest(), bool preview = false) {
    LocaleBinding bound("en");
    http::Request req = request(who, "GET", "/item/" + std::to_string(id));
    return publicItemPageData(
        publicItemPageView(*db, GetConfig().get(), item(id), test::signedInUser(req),
                           who.cookies.contains("vt_vote_vid") ? who.cookies.at("vt_vote_vid") : "", preview)
            .value());
  }
  // The route parameter is passed as a pair, so one fixed path serves the handlers under test.
  http::Response page(Handler handler, const test::Visitor& who, std::string key, std::string value) {
    return call(handler, request(who, "GET", "/page", {{std::move(key), std::move(value)}}));
  }
  // The error text is filled in beforehand so that a test can tell whether an index run touched
  // the row. A failed ASSERT in this helper leaves only the helper, and the calling test carries
  // on.
  void addFile(int64_t id, int64_t itemID, const char* kind, const char* indexStatus) {
    ASSERT_TRUE(db->InsertPrepared(
        "INSERT INTO vt_item_files (id, item_id, user_id, kind, object_key, status, index_status, index_error) "
        "VALUES (?, ?, 1, ?, 'k', 'ready', ?, 'old error')",
        {id, itemID, kind, indexStatus}));
  }
  // Replaces the item's whole list in one transaction, so the rows given are the only ones the
  // next view finds.
  void rows(int64_t itemID, const downloads::DownloadRows& list) {
    ASSERT_TRUE(
        withTransaction(*db, [&](Transaction& tx) { return stores::replaceItemDownloadRows(tx, itemID, list); }));
  }
  // The question mark is the answer for a failed or empty read; it matches none of the statuses
  // the tests expect.
  std::string indexStatus(int64_t fileID) {
    auto v = db->GetOnePrepared("SELECT index_status FROM vt_item_files WHERE id = ?", {fileID});
    return v ? toString(*v) : "?";
  }
  std::string indexError(int64_t fileID) {
    auto v = db->GetOnePrepared("SELECT index_error FROM vt_item_files WHERE id = ?", {fileID});
    return v ? toString(*v) : "?";
  }
};

TEST_F(ItemPage, StatusRuleAndAddresses) {
  const std::string r2 = ref(2);
  const std::string canonical = "<link rel=\"canonical\" href=\"http://example.test/soft/" + r2 + "\">";
  auto soft = page(HandlePublicSoftItem, guest(), "ref", r2);
  auto numeric = page(HandlePublicItem, guest(), "id", "2");
  // Both addresses must serve the same page and name the reference address as canonical, so the
  // numeric one does not count as a second page.
  for (const auto* res : {&soft, &numeric}) {
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(test::contains(res->body, canonical));
    EXPECT_TRUE(test::contains(res->body, "Beta 50 percent off"));
    EXPECT_FALSE(test::contains(res->body, "noindex"));
    EXPECT_TRUE(test::contains(res->body, "href=\"/login?redirect=%2fsoft%2f" + r2 + "\""));
  }
  auto cookies = test::setCookies(soft);
  EXPECT_EQ(cookies["vt_vote_vid"].value.size(), 64u) << "a first visit gets a guest vote key";
  // A signed-in reader gets no cookie at all; the vote key is only for guests.
  EXPECT_TRUE(page(HandlePublicSoftItem, signIn("reader"), "ref", r2).headers.values("Set-Cookie").empty());

  struct Case {
    const char* name;
    Handler handler;
    std::string key, value;
  } missing[] = {
      {"numeric route with a reference", HandlePublicItem, "id", r2},
      {"reference route with a number", HandlePublicSoftItem, "ref", "2"},
      {"no such item", HandlePublicItem, "id", "999"},
      {"pending item", HandlePublicSoftItem, "ref", ref(4)},
  };
  for (const Case& c : missing) EXPECT_EQ(page(c.handler, guest(), c.key, c.value).status, 404) << c.name;
  // Signing in is not enough to see a pending item; the role passed as 1 in the next request is
  // what opens it.
  EXPECT_EQ(page(HandlePublicItem, signIn("plain"), "id", "4").status, 404);

  auto preview = page(HandlePublicItem, signIn("admin", 1), "id", "4");
  EXPECT_EQ(preview.status, 200);
  EXPECT_TRUE(test::contains(preview.body, "<title>Pending item" + text("item_admin_preview_title_suffix")));
  EXPECT_TRUE(test::contains(preview.body, "<meta name=\"robots\" content=\"noindex\">"));
  EXPECT_FALSE(test::contains(preview.body, "rel=\"canonical\""));
  // The page data is also checked directly: a preview is marked as such and leaves out the
  // author's social strip.
  Map d = data(4, signIn("admin2", 1), true);
  EXPECT_EQ(d["AdminPreview"], Value(true));
  EXPECT_EQ(d["ShowAuthorSocialStrip"], Value(false));
}

TEST_F(ItemPage, DictionaryNamesInThePageLanguage) {
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET os_id = 6 WHERE id = 3"));  // seeded 跨平台 / Cross-platform
  // The system is stored with a Chinese and an English name, and data() binds English, so the
  // English one must come back.
  Map d = data(3);
  std::vector<std::string> categories;
  for (const Value& link : d["CatLinks"].asList()) categories.push_back(link["Name"].asString());
  EXPECT_EQ(categories, (std::vector<std::string>{"Web", "Tools"}));
  EXPECT_EQ(d["osDisplay"].asString(), "Cross-platform");
  EXPECT_EQ(d["DbLinks"].asList().size(), 2u);
}

TEST_F(ItemPage, AFailedDictionaryReadIsAnErrorNotABlankName) {
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET os_id = 6, main_lang_id = 1 WHERE id = 3"));
  for (const char* table : {"vt_dict_os", "vt_dict_code_langs"}) {
    SCOPED_TRACE(table);
    // Renaming the column makes the query itself fail while the rows stay intact. The tables are
    // broken one at a time, so each read has to report its own failure.
    ASSERT_TRUE(db->UpdatePrepared(std::string("ALTER TABLE ") + table + " RENAME COLUMN name_en TO name_en_gone"));
    LocaleBinding bound("en");
    http::Request req = request(guest(), "GET", "/item/3");
    auto built = publicItemPageView(*db, GetConfig().get(), item(3), std::nullopt, "", false);
    const int status = page(HandlePublicItem, guest(), "id", "3").status;
    // The name is put back before anything is compared, so the next round and later tests find the
    // table whole.
    ASSERT_TRUE(db->UpdatePrepared(std::string("ALTER TABLE ") + table + " RENAME COLUMN name_en_gone TO name_en"));
    EXPECT_FALSE(built.has_value());
    EXPECT_EQ(status, 500);
  }
}

// A video bound to another item is shown only when the item replaces that one; a failed read of
// the lineage is the page's error, not a missing video.
TEST_F(ItemPage, AFailedLineageReadIsAnErrorNotAMissingVideo) {
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET video_file_id = 3 WHERE id = 5"));
  Config config = test::siteConfig();
  // Storage is fully configured so that the empty video address below cannot be explained by
  // missing settings.
  config.r2 = R2Config{};
  config.r2->endpoint = "http://127.0.0.1:9";
  config.r2->bucket = "videos";
  config.r2->accessKeyID = "key";
  config.r2->secretAccessKey = "secret";
  // These settings are held for the whole process, so the sync further down has to rebuild them
  // without this test's configuration.
  SyncR2RuntimeCache(mergeR2FromDBAndConfig(*db, &config));
  LocaleBinding bound("en");
  http::Request req = request(guest(), "GET", "/item/5");
  // Built while the column still exists, as the control: the view succeeds and merely has no
  // video. The same call after the rename must fail.
  auto shown = publicItemPageView(*db, &config, item(5), std::nullopt, "", false);
  ASSERT_TRUE(db->UpdatePrepared("ALTER TABLE vt_items RENAME COLUMN replaces_item_id TO replaces_item_id_gone"));
  auto failed = publicItemPageView(*db, &config, item(5), std::nullopt, "", false);
  const int status = page(HandlePublicItem, guest(), "id", "5").status;
  ASSERT_TRUE(db->UpdatePrepared("ALTER TABLE vt_items RENAME COLUMN replaces_item_id_gone TO replaces_item_id"));
  SyncR2RuntimeCache(mergeR2FromDBAndConfig(*db, nullptr));
  // An ASSERT ends the test at once, so it comes after the column and the storage settings are
  // restored.
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->videoURL, "") << "item 5 does not replace item 3";
  EXPECT_FALSE(failed.has_value());
  EXPECT_EQ(status, 500);
}

TEST_F(ItemPage, LabelsPriceAuthorAndRelated) {
  // Value 7 for the interface language and 0 for the licence share one fallback text.
  EXPECT_EQ(itemUILangLabel(7), text("license_unknown"));
  EXPECT_EQ(itemLicensePublicLabel(0), text("license_unknown"));
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET price_cents = 5, access_mode = 1, ui_lang = 4 WHERE id = 2"));
  Map d = data(2);
  EXPECT_EQ(d["PriceYuan"].asString(), "0.05");
  EXPECT_EQ(d["UILangDisplay"].asString(), text("ui_lang_zh_cn"));
  EXPECT_EQ(d["AuthorDisplay"].asString(), "owner") << "blank author, no nickname: the owner's username";
  EXPECT_EQ(d["IsPaidAccess"], Value(true));
  EXPECT_EQ(d["HasPaidOrder"], Value(false));
  // A guest facing a paid item without an order is refused because of the payment, so the login
  // hint stays off.
  EXPECT_EQ(d["CanDownload"], Value(false));
  EXPECT_EQ(d["NeedsLoginDL"], Value(false));
  EXPECT_EQ(d["LangFilterURL"].asString(), "/source?lang=go");
  EXPECT_EQ(d["ItemTypeFilterURL"].asString(), "/source?type=2");

  auto titles = [&](int64_t id) {
    std::vector<std::string> out;
    // Held in a local so that the list outlives the loop that walks it.
    Map related = data(id);
    for (const Value& r : related["Related"].asList()) out.push_back(r["Title"].asString());
    return out;
  };
  EXPECT_EQ(titles(3), (std::vector<std::string>{"Beta 50 percent off", "Alpha 50%_off deal"}))
      << "without a main language only shared categories count";
  EXPECT_EQ(titles(1), (std::vector<std::string>{"Gamma back\\slash"}));

  // Kept between views, in download order: a download counted through this process reorders
  // them on the next view; one counted through another process once its change arrives.
  const std::vector<std::string> byDownloads{"Beta 50 percent off", "Alpha 50%_off deal"};
  const std::vector<std::string> alphaFirst{"Alpha 50%_off deal", "Beta 50 percent off"};
  // A count of 500 lifts item 1 above item 2. The note says that only this item's counters
  // changed, and that is enough to reorder the kept list.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET download_count = 500 WHERE id = ?", {1},
                                 db::WriteNote::ofItemCounters(1)));
  EXPECT_EQ(titles(3), alphaFirst);
  test::OtherProcess other = otherProcess();
  // Written through the second connection, so this process does not hear of it until deliver() is
  // called; until then the old order must hold.
  ASSERT_TRUE(other.db().UpdatePrepared("UPDATE vt_items SET download_count = 0 WHERE id = ?", {1},
                                        db::WriteNote::ofItemCounters(1)));
  EXPECT_EQ(titles(3), alphaFirst) << "kept";
  other.deliver();
  EXPECT_EQ(titles(3), byDownloads);
}

// The categories, databases, tags and the language and system names are kept per item between
// views. Written behind the process's back (another process whose changes have not arrived),
// they show once a change of the item itself or of a dictionary is committed; a change of the
// item's figures (a vote, a download) or of another item leaves them. The language and system are
// columns of the item row, which every view reads afresh, so choosing others shows at once.
TEST_F(ItemPage, KeptFacetsFollowTheirItemAndTheDictionaries) {
  using Names = std::vector<std::string>;
  // Flattens the facets in a fixed order: categories, databases, tags, language, system. The
  // starting list therefore reads as one category, one database, two tags, PHP and the system.
  auto facets = [&] {
    Map d = data(1);
    Names shown;
    for (const char* list : {"CatLinks", "DbLinks"}) {
      for (const Value& link : d[list].asList()) shown.push_back(link["Name"].asString());
    }
    for (const Value& tag : d["ItemTags"].asList()) shown.push_back(tag["Tag"].asString());
    shown.push_back(d["LangDisplay"].asString());
    shown.push_back(d["osDisplay"].asString());
    return shown;
  };
  auto write = [&](const char* sql) { ASSERT_TRUE(db->UpdatePrepared(sql)) << sql; };
  write("UPDATE vt_items SET os_id = 6 WHERE id = 1");
  const Names before{"Web", "MySQL", "Alpha", "Go", "PHP", "Cross-platform"};
  ASSERT_EQ(facets(), before);

  test::OtherProcess other = otherProcess();
  // One write for each kind of facet, so a kind that was refreshed separately from the others
  // would show up in the comparison.
  for (const char* sql : {"UPDATE vt_dict_categories SET name_en = 'Websites' WHERE id = 3",
                          "INSERT INTO vt_item_databases (item_id, database_id) VALUES (1, 2)",
                          "DELETE FROM vt_item_tags WHERE item_id = 1 AND tag_key = 'alpha'",
                          "UPDATE vt_dict_code_langs SET name_en = 'PHP 8' WHERE id = 1",
                          "UPDATE vt_dict_os SET name_en = 'Any system' WHERE id = 6"}) {
    ASSERT_TRUE(other.db().UpdatePrepared(sql)) << sql;
  }
  // The readings are only collected here and compared after the rows are restored. Each follows
  // exactly one further write, so a difference can be traced to that write.
  const Names unseen = facets();
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET like_count = like_count + 1 WHERE id = ?", {1},
                                 db::WriteNote::ofItemCounters(1)));
  const Names afterVote = facets();
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET updated_at = updated_at + 1 WHERE id = ?", {2},
                                 db::WriteNote::ofItem(2)));
  const Names afterOtherItem = facets();
  // Touches nothing but the timestamp, yet its note names the item itself, which makes the next
  // view read all the facets again, including those changed by the other process.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET updated_at = updated_at + 1 WHERE id = ?", {1},
                                 db::WriteNote::ofItem(1)));
  const Names afterOwnItem = facets();
  // Language 3 is called Seven and no system is chosen. The rest of the list stays as the previous
  // reading left it.
  write("UPDATE vt_items SET main_lang_id = 3, os_id = NULL WHERE id = 1");
  const Names otherLanguage = facets();

  write("UPDATE vt_items SET main_lang_id = 1, os_id = NULL WHERE id = 1");
  // Undoes the other process's writes and the vote. The system is not put back on the item, so the
  // last comparison expects an empty name there.
  for (const char* sql : {"UPDATE vt_dict_categories SET name_en = 'Web' WHERE id = 3",
                          "DELETE FROM vt_item_databases WHERE item_id = 1 AND database_id = 2",
                          "INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (1, 'Alpha', 'alpha')",
                          "UPDATE vt_dict_code_langs SET name_en = 'PHP' WHERE id = 1",
                          "UPDATE vt_dict_os SET name_en = 'Cross-platform' WHERE id = 6",
                          "UPDATE vt_items SET like_count = like_count - 1 WHERE id = 1"}) {
    ASSERT_TRUE(other.db().UpdatePrepared(sql)) << sql;
  }
  // The first delivery in this test: up to here the other process's writes had not been announced
  // to this one.
  other.deliver();

  EXPECT_EQ(unseen, before) << "kept";
  EXPECT_EQ(afterVote, before) << "a vote leaves them";
  EXPECT_EQ(afterOtherItem, before) << "another item's change leaves them";
  EXPECT_EQ(afterOwnItem, (Names{"Websites", "MySQL", "Redis", "Go", "PHP 8", "Any system"}));
  EXPECT_EQ(otherLanguage, (Names{"Websites", "MySQL", "Redis", "Go", "Seven", ""}));
  EXPECT_EQ(facets(), (Names{"Web", "MySQL", "Alpha", "Go", "PHP", ""})) << "all restored, no system chosen";
}

TEST_F(ItemPage, ScreensNeedAPublicBase) {
  EXPECT_TRUE(data(3)["Screens"].asList().empty());
  // Set after a first view without screenshots, so the next view has to pick up the new base. Its
  // trailing slash must not be doubled in the image address.
  setting("r2_public_base", "https://cdn.test/");
  Map d = data(3);
  ASSERT_EQ(d["Screens"].asList().size(), 1u) << "a status of ' READY ' is not ready as stored";
  EXPECT_EQ(d["OgImage"].asString(), "https://cdn.test/shots/late.png");
}

TEST_F(ItemPage, CommentsVotesAndFavourites) {
  test::Visitor fan = signIn("fan");
  int64_t ids[5];
  int i = 0;
  // Listing goes by score, highest first, and then by newest. Score 2 leads although it is the
  // oldest, the two zeros follow with 300 before 200, and -3 comes last. The fifth has the best
  // score but is pending, so it must not appear.
  for (auto [status, score, created] : {std::tuple{1, -3, 100}, {1, 0, 200}, {1, 2, 50}, {1, 0, 300}, {2, 9, 400}}) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_item_comments (item_id, user_id, content, status, behavior_score, created_at) "
        "VALUES (2, ?, ' hi ', ?, ?, ?)",
        {fan.id, status, score, created});
    // A failed insert is stored as 0 and then shows up as a mismatch in the id checks below.
    ids[i++] = id.value_or(0);
  }
  // The fan likes the comment created at 200, which is third in the listing; that is why index 2
  // is used in the checks on likes.
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_comment_likes (user_id, comment_id) VALUES (?, ?)", {fan.id, ids[1]}));
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_favorites (user_id, item_id) VALUES (?, 2)", {fan.id}));
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_dislikes (user_id, item_id) VALUES (?, 2)", {fan.id}));
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_user_follows (follower_id, followee_id) VALUES (?, 1)", {fan.id}));

  Map d = data(2, fan);
  const List& comments = d["Comments"].asList();
  ASSERT_EQ(comments.size(), 4u) << "the pending comment is not listed";
  EXPECT_EQ(comments[0]["ID"].asInt(), ids[2]);
  EXPECT_EQ(comments[1]["ID"].asInt(), ids[3]);
  EXPECT_EQ(comments[2]["ID"].asInt(), ids[1]);
  EXPECT_EQ(comments[3]["ID"].asInt(), ids[0]);
  // A score of -3 lowers the position but is displayed as 0.
  EXPECT_EQ(comments[3]["BehaviorDisplay"].asInt(), 0);
  EXPECT_EQ(comments[2]["CommentLiked"], Value(true));
  EXPECT_EQ(comments[0]["Content"].asString(), "hi");
  EXPECT_EQ(comments[0]["Username"].asString(), MaskLoginDisplay("fan"));
  EXPECT_EQ(d["IsFav"], Value(true));
  EXPECT_EQ(d["Disliked"], Value(true));
  EXPECT_EQ(d["CanFav"], Value(true));
  EXPECT_EQ(d["FollowingAuthor"], Value(true));
  EXPECT_EQ(d["ShowAuthorSocialStrip"], Value(true));

  // A guest's like is tied to the key in the vote cookie. The guest without a cookie further down
  // must therefore see the same item as not liked.
  const std::string key(24, 'k');
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_item_like_guests (anon_key, item_id) VALUES (?, 2)", {key}));
  Map g = data(2, guest(key));
  EXPECT_EQ(g["Liked"], Value(true));
  EXPECT_EQ(g["IsFav"], Value(false));
  EXPECT_EQ(g["CanFav"], Value(false));
  EXPECT_EQ(data(2)["Liked"], Value(false));
  // The comments' views are kept between requests: one viewer's votes never show to another.
  EXPECT_EQ(g["Comments"].asList()[2]["CommentLiked"], Value(false));
  EXPECT_EQ(data(2, signIn("other"))["Comments"].asList()[2]["CommentLiked"], Value(false));
  EXPECT_EQ(data(2, fan)["Comments"].asList()[2]["CommentLiked"], Value(true));
}

TEST_F(ItemPage, DownloadPermission) {
  addFile(80, 2, "archive", "");
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET status = 'pending' WHERE id = 80"));
  // File 80 is not ready and the row has no mirror, so there is nothing to fetch. Adding a mirror
  // address to the same row is enough to allow the download.
  rows(2, {{80, "", ""}});
  Map d = data(2);
  EXPECT_EQ(d["CanDownload"], Value(false));
  EXPECT_EQ(d["DownloadRows"].asList()[0]["ZipPendingNoMirror"], Value(true));
  rows(2, {{80, "https://m.test/a", ""}});
  EXPECT_EQ(data(2)["CanDownload"], Value(true));
  // From here on a guest is refused for want of a login and told so, while a member gets through
  // with the same rows.
  setting("download_need_login", "true");
  d = data(2);
  EXPECT_EQ(d["CanDownload"], Value(false));
  EXPECT_EQ(d["NeedsLoginDL"], Value(true));
  EXPECT_EQ(data(2, signIn("member"))["CanDownload"], Value(true));
}

TEST_F(ItemPage, ArchiveIndexRequests) {
  test::ScopedArchiveIndexQueue indexing(db);
  const int64_t archive = test::unseenFileID();
  addFile(archive, 2, "archive", "");
  addFile(91, 3, "archive", "");  // another item's archive, named by item 2's first row
  addFile(92, 2, "screenshot", "");
  // The first row names a file that belongs to item 3, so the view has to pass over it and take
  // the second row's archive.
  rows(2, {{91, "", ""}, {archive, "", ""}});
  Map d = data(2);
  EXPECT_EQ(d["ArchiveFileID"].asInt(), archive);
  EXPECT_NE(d["ArchiveIndexStatus"].asString(), "") << "the view queued the never-indexed archive";
  // The queue works in the background, so the error column is read only after the run for this
  // file has ended.
  test::settleArchiveIndex(archive);
  EXPECT_NE(indexError(archive), "old error") << "the run cleared or replaced the error";
  EXPECT_EQ(indexStatus(91), "") << "a file of another item is never touched";
  kickArchiveIndexIfNeeded(*db, 92, true);
  EXPECT_EQ(indexStatus(92), "") << "only archive rows are reset";

  // Each run of this test setup fails (the stored object is missing); a retry replaces the error.
  auto failAgain = [&] {
    ASSERT_TRUE(db->UpdatePrepared(
        "UPDATE vt_item_files SET index_status = 'failed', index_error = 'old error' WHERE id = ?", {archive}));
  };
  failAgain();
  // Neither a guest nor an ordinary member may set off a retry. Waiting for the queue before the
  // check gives an unwanted run the chance to show itself.
  data(2);
  data(2, signIn("someone"));
  test::settleArchiveIndex(archive);
  EXPECT_EQ(indexError(archive), "old error") << "a visitor's view does not retry a failed index";
  data(2, signIn("root", 1));
  test::settleArchiveIndex(archive);
  EXPECT_NE(indexError(archive), "old error") << "an administrator's view does";

  test::Visitor owner = signIn("maker");
  // The member becomes the owner without any special role, so ownership alone must be what allows
  // the retry.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET user_id = ? WHERE id = 2", {owner.id}));
  failAgain();
  Map own = data(2, owner);
  test::settleArchiveIndex(archive);
  EXPECT_NE(indexError(archive), "old error") << "so does the owner's";
  EXPECT_EQ(own["ViewerIsItemOwner"], Value(true));
  EXPECT_EQ(own["ShowAuthorSocialStrip"], Value(false));
  // Hands the item back, so that the views in the loop below come from an administrator who does
  // not own it.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET user_id = 1 WHERE id = 2"));

  // An administrator could restart a failed index, but a finished or running one has to keep its
  // status.
  for (const char* kept : {"ready", "indexing"}) {
    ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET index_status = ? WHERE id = ?", {kept, archive}));
    data(2, signIn(std::string("v-") + kept, 1));
    EXPECT_EQ(indexStatus(archive), kept);
  }
  // The first row's file belongs to another item and the second is no longer ready, so no archive
  // qualifies and the result is 0, not an error.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET status = 'pending' WHERE id = ?", {archive}));
  EXPECT_EQ(resolvePrimaryArchiveFileID(*db, 2, item(2)).value(), 0);
}

}  // namespace
}  // namespace vt::catalogue
