/*
 * Exercises the announcement store against a real table: what saving accepts and cleans, how the
 * navigation, public and admin lists filter, order and page rows, and when the kept navigation
 * list is refreshed. Rows come in by two routes. Direct inserts set ordering and status columns at
 * will and skip the cleaning, while SaveAnnouncementAdmin goes through validation, with id 0
 * creating a row and other ids updating one. Reads then go through the site's own handle.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/announcements/announcement_store.h"
#include "db/changes/change_feed.h"
#include "services/admin_schema_support.h"
#include "services/announcements/announcement_content.h"
#include "support/other_process.h"

namespace vt::services {

using namespace db;
using namespace vt::core;

namespace {

TEST(AnnouncementsColourTest, NavTextColourRule) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Blanks are trimmed and letters lowered; what remains must be "#" with exactly three or six hex
  // digits. Four or five digits, a "g" or a missing "#" give an empty string instead of an error.
  const Case cases[] = {
      {" #ABC ", "#abc"}, {"#a1B2c3", "#a1b2c3"}, {"red", ""}, {"#abcd", ""}, {"#abcdeg", ""}, {"abc", ""},
      {"", ""},           {"#12345", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeNavTextColor(c.in), c.out) << c.in;
}

class AnnouncementsStoreTest : public test::SchemaTablesTest {
 protected:
  void SetUp() override {
    test::SchemaTablesTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    openWithTables({"vt_announcements"});
  }

  // Inserts a row directly, so ordering columns can be set at will: through the site's handle
  // unless another is given (another process's).
  int64_t insertRow(int status, int showInNav, int sortOrder, int64_t publishedAt, const std::string& title,
                    const std::string& color = "", db::Database* through = nullptr) {
    // The site's handle is looked up on each call, so the helper keeps working after a test closes
    // and reopens the database.
    auto id = (through ? *through : *GetDB())
                  .InsertPrepared(
                      "INSERT INTO vt_announcements (show_in_nav, nav_text_color, sort_order, status, title, body, "
                      "published_at) VALUES (?, ?, ?, ?, ?, '<p>x</p>', ?)",
                      {showInNav, color, sortOrder, status, title, publishedAt});
    EXPECT_TRUE(id);
    return id.value_or(0);
  }

  std::vector<int64_t> navIDs() {
    auto nav = ListAnnouncementsNav(*GetDB(), 8);
    EXPECT_TRUE(nav) << nav.error().message;
    return nav ? ids(*nav) : std::vector<int64_t>{};
  }

  static std::vector<int64_t> ids(const std::vector<AnnouncementSummary>& list) {
    std::vector<int64_t> out;
    for (const auto& a : list) out.push_back(a.ID);
    return out;
  }
};

TEST_F(AnnouncementsStoreTest, NavigationListOrderLimitAndFilters) {
  // Expected order: b has sort order 1; a and c share 2, and c, inserted later, has the higher id
  // and goes first. So a ends up at index 2, where its colour is checked.
  int64_t a = insertRow(1, 1, 2, 100, "A", " #F0A ");
  int64_t b = insertRow(1, 1, 1, 100, "B");
  int64_t c = insertRow(1, 1, 2, 100, "C");
  insertRow(1, 1, 100, 100, "   ");  // blank title: left out
  int64_t d = insertRow(1, 0, 0, 100, "not in nav");
  int64_t draft = insertRow(0, 1, 0, 0, "draft");

  auto nav = ListAnnouncementsNav(*GetDB(), 8);
  ASSERT_TRUE(nav) << nav.error().message;
  EXPECT_EQ(ids(*nav), (std::vector<int64_t>{b, c, a}));  // sort order, then newest id
  // The row holds " #F0A " as inserted, so the colour is normalised on reading too, not only when
  // saved.
  EXPECT_EQ((*nav)[2].NavTextColor, "#f0a");
  EXPECT_TRUE((*nav)[0].ShowInNav);

  // With a, b and c this makes 13 rows fit for the navigation, enough to tell a limit of 12 from
  // the default of 8.
  for (int i = 0; i < 10; ++i) insertRow(1, 1, 10 + i, 100, "more " + std::to_string(i));
  // Limits of 0 and 50 both fall back to 8; the large one is not cut down to some maximum.
  EXPECT_EQ(ListAnnouncementsNav(*GetDB(), 0)->size(), 8u);
  EXPECT_EQ(ListAnnouncementsNav(*GetDB(), 50)->size(), 8u);
  EXPECT_EQ(ListAnnouncementsNav(*GetDB(), 12)->size(), 12u);

  // Published but not in the navigation: in the public list; a draft: in neither.
  auto pub = ListAnnouncementsPublic(*GetDB(), 1, 100);
  ASSERT_TRUE(pub);
  std::vector<int64_t> pubIDs = ids(pub->items);
  EXPECT_NE(std::find(pubIDs.begin(), pubIDs.end(), d), pubIDs.end());
  EXPECT_EQ(std::find(pubIDs.begin(), pubIDs.end(), draft), pubIDs.end());
  // Five published rows from the start, with the blank title and the one outside the navigation
  // among them, plus the ten added in the loop; the draft is not counted.
  EXPECT_EQ(pub->total, 15);
  EXPECT_EQ(GetAnnouncementPublic(*GetDB(), draft).error().message, "not found");
  EXPECT_EQ(GetAnnouncementPublic(*GetDB(), 0).error().message, "invalid id");
}

// The navigation list is kept between requests: the site's own writes show at once, a write
// through another process once its change arrives, and another database afresh.
TEST_F(AnnouncementsStoreTest, KeptNavigationListFollowsWrites) {
  int64_t first = insertRow(1, 1, 1, 100, "first");
  // This first read fills the kept list; without it the check after the foreign insert would load
  // fresh rows and show nothing about staleness.
  EXPECT_EQ(navIDs(), (std::vector<int64_t>{first}));

  ASSERT_TRUE(db::ensureChangeFeedTables(*GetDB()));
  test::OtherProcess other(GetDB(), dbConfig);
  int64_t elsewhere = insertRow(1, 1, 2, 100, "elsewhere", "", &other.db());
  // The row is already in the table, but its change has not been delivered, so the old list is
  // still served.
  EXPECT_EQ(navIDs(), (std::vector<int64_t>{first}));
  other.deliver();
  EXPECT_EQ(navIDs(), (std::vector<int64_t>{first, elsewhere}));

  auto saved = SaveAnnouncementAdmin(*GetDB(), 0, 1, true, "", 3, 1, "saved", "<p>x</p>");
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(navIDs(), (std::vector<int64_t>{first, elsewhere, *saved}));
  ASSERT_TRUE(SaveAnnouncementAdmin(*GetDB(), *saved, 1, false, "", 3, 1, "saved", "<p>x</p>"));  // off the bar
  EXPECT_EQ(navIDs(), (std::vector<int64_t>{first, elsewhere}));
  ASSERT_TRUE(DeleteAnnouncementAdmin(*GetDB(), first));
  EXPECT_EQ(navIDs(), (std::vector<int64_t>{elsewhere}));

  // No list is read between this update and the reopening, so the last one handed out still held
  // one id. The empty result shows that it does not outlive the closed database.
  ASSERT_TRUE(GetDB()->UpdatePrepared("UPDATE vt_announcements SET show_in_nav = 0"));
  EXPECT_TRUE(CloseDB());
  ASSERT_TRUE(InitDB(dbConfig));
  EXPECT_TRUE(navIDs().empty());
}

TEST_F(AnnouncementsStoreTest, PublicPagesAreNewestFirst) {
  std::vector<int64_t> byAge;  // newest first
  // Each id goes to the front, so byAge[0] is the last row inserted. Ids and publication times
  // rise together, which lets one vector serve both the public and the admin order.
  for (int i = 0; i < 30; ++i) byAge.insert(byAge.begin(), insertRow(1, 0, 0, 1000 + i, "t" + std::to_string(i)));
  auto page3 = ListAnnouncementsPublic(*GetDB(), 3, 10);
  ASSERT_TRUE(page3);
  EXPECT_EQ(page3->total, 30);
  // Page 3 of 10 covers positions 20 to 29, the ten oldest rows.
  EXPECT_EQ(ids(page3->items), std::vector<int64_t>(byAge.begin() + 20, byAge.begin() + 30));
  EXPECT_EQ(ids(ListAnnouncementsPublic(*GetDB(), 0, 10)->items),
            std::vector<int64_t>(byAge.begin(), byAge.begin() + 10));
  EXPECT_EQ(ListAnnouncementsPublic(*GetDB(), 1, 0)->items.size(), 20u);  // size outside 1..100 means 20

  auto admin = ListAnnouncementsAdmin(*GetDB(), 2, 25);
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->total, 30);
  // Page 2 of 25 leaves 30 - 25 = 5 rows, starting at byAge[25].
  ASSERT_EQ(admin->items.size(), 5u);
  EXPECT_EQ(admin->items[0].ID, byAge[25]);  // by id descending
}

TEST_F(AnnouncementsStoreTest, SaveCleansInputAndKeepsTheFirstPublicationTime) {
  std::string longTitle;
  for (int i = 0; i < 250; ++i) longTitle += "公";
  // Created by user 7 as a draft, with tags, an entity and outer blanks in the title for the
  // cleaning to remove or decode.
  auto id = SaveAnnouncementAdmin(*GetDB(), 0, 7, true, "#ABC", 3, 0, " <b>Bold</b> &amp; more ",
                                  "<p>Hello</p><script>alert(1)</script>");
  ASSERT_TRUE(id) << id.error().message;
  auto row = GetAnnouncementAdmin(*GetDB(), *id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Title, "Bold & more");
  EXPECT_EQ(row->Body.find("script"), std::string::npos) << row->Body;
  EXPECT_NE(row->Body.find("<p>Hello</p>"), std::string::npos);
  EXPECT_EQ(row->NavTextColor, "#abc");
  EXPECT_EQ(row->Status, 0);
  EXPECT_EQ(row->PublishedAt, 0);
  EXPECT_EQ(row->CreatedBy, 7);

  ASSERT_TRUE(SaveAnnouncementAdmin(*GetDB(), *id, 9, true, "", 3, 1, longTitle, "<p>x</p>"));
  row = GetAnnouncementAdmin(*GetDB(), *id);
  // Titles are cut by characters: 200 of the 250 remain, each three bytes long, so 600 bytes. User
  // 9 saved this version, yet CreatedBy below stays 7.
  EXPECT_EQ(row->Title, longTitle.substr(0, 200 * 3));
  EXPECT_EQ(row->Status, 1);
  int64_t firstPublished = row->PublishedAt;
  EXPECT_GT(firstPublished, 0);
  EXPECT_EQ(row->CreatedBy, 7);

  // A second stamp taken this soon could equal the first, so an unmistakable value is planted;
  // finding 5 after unpublishing and publishing again proves that it was kept.
  ASSERT_TRUE(GetDB()->UpdatePrepared("UPDATE vt_announcements SET published_at = 5 WHERE id = ?", {*id}));
  ASSERT_TRUE(SaveAnnouncementAdmin(*GetDB(), *id, 9, true, "", 3, 0, "t", "<p>x</p>"));  // back to draft
  ASSERT_TRUE(SaveAnnouncementAdmin(*GetDB(), *id, 9, true, "", 3, 5, "t", "<p>x</p>"));  // any status but 1 is a draft
  EXPECT_EQ(GetAnnouncementAdmin(*GetDB(), *id)->Status, 0);
  ASSERT_TRUE(SaveAnnouncementAdmin(*GetDB(), *id, 9, true, "", 3, 1, "t", "<p>x</p>"));
  EXPECT_EQ(GetAnnouncementAdmin(*GetDB(), *id)->PublishedAt, 5);

  auto detail = GetAnnouncementPublic(*GetDB(), *id);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->Title, "t");
  EXPECT_EQ(detail->Body, "<p>x</p>");
}

TEST_F(AnnouncementsStoreTest, SaveRefusalsAndDelete) {
  struct Case {
    const char* title;
    std::string body;
    const char* err;
  };
  // Title and body are judged after cleaning: a title made only of tags is empty, and so is a body
  // that holds an image but no text.
  const Case cases[] = {
      {" <i></i> ", "<p>x</p>", "标题不能为空"},
      {"t", "<p><img src=\"/a.png\"></p>", "正文不能为空"},
      {"t", "   ", "正文不能为空"},
      {"t", "<p>" + std::string(200001, 'a') + "</p>", "正文过长"},
  };
  for (const Case& c : cases) {
    auto got = SaveAnnouncementAdmin(*GetDB(), 0, 1, false, "", 0, 1, c.title, c.body);
    ASSERT_FALSE(got) << c.err;
    EXPECT_EQ(got.error().message, c.err);
    EXPECT_EQ(got.error().kind, ErrorKind::InvalidInput) << c.err;
  }
  // An unknown id is an error and does not create a row, which the count below confirms.
  EXPECT_EQ(SaveAnnouncementAdmin(*GetDB(), 999, 1, false, "", 0, 1, "t", "<p>x</p>").error().message, "not found");
  EXPECT_EQ(ListAnnouncementsAdmin(*GetDB(), 1, 10)->total, 0);  // nothing was inserted

  int64_t id = insertRow(1, 1, 0, 1, "gone");
  ASSERT_TRUE(DeleteAnnouncementAdmin(*GetDB(), id));
  EXPECT_EQ(GetAnnouncementAdmin(*GetDB(), id).error().message, "not found");
  EXPECT_EQ(GetAnnouncementAdmin(*GetDB(), id).error().kind, ErrorKind::NotFound) << "a missing row, not a failed read";
  EXPECT_EQ(DeleteAnnouncementAdmin(*GetDB(), 0).error().message, "invalid id");
}

}  // namespace
}  // namespace vt::services
