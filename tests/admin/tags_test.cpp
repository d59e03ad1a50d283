/*
 * Drives the tag screen against a test database: creating, saving, changing status, attaching,
 * merging, deleting and listing tags. SetUp puts in a small fixed set of items, articles and tags,
 * and the expected counts in the tests are worked out from it. Most tests post a form, compare the
 * whole JSON reply and then read back the rows, the public counts or the action log. An item's tag
 * is stored both as a relation and as an older row, with copies of the name and key, so a change
 * has to reach each place.
 */
#include <gtest/gtest.h>

#include "admin/tags_screen.h"
#include "admin_fixture.h"
#include "core/i18n/translate.h"
#include "services/tags/published_tag_counts.h"

namespace vt::admin {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Items 10 and 11 are published, 12 pending; article 30 is published. Tag 1 "go" carries
// items 10 and 12 and article 30, tag 2 "golang" items 10 and 11; tag 3 "old" is disabled. The
// older per-item rows mirror the relations.
class AdminTagsTest : public test::AdminTest {
 protected:
  void SetUp() override {
    test::AdminTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // vt_items is not emptied here, so the ids 10 to 12 must be free once the base SetUp is done.
    for (const char* table : {"vt_tags", "vt_item_tag_rel", "vt_article_tag_rel", "vt_item_tags", "vt_articles"}) {
      exec(std::string("DELETE FROM ") + table);
    }
    // The same number means different things by table: 2 is published for items and articles, but
    // pending for tags, where 1 is enabled and 0 disabled.
    exec("INSERT INTO vt_items (id, user_id, title, status) VALUES (10, 2, 'a', 2), (11, 2, 'b', 2), (12, 2, 'c', 1)");
    exec("INSERT INTO vt_articles (id, user_id, title, status) VALUES (30, 2, 'post', 2)");
    exec(
        "INSERT INTO vt_tags (id, name, tag_key, status) VALUES (1, 'Go', 'go', 1), (2, 'Golang', 'golang', 2), "
        "(3, 'Old', 'old', 0)");
    // Each relation carries a copy of the tag's name beside its id. A rename or merge that touched
    // vt_tags alone would leave these copies behind.
    exec(
        "INSERT INTO vt_item_tag_rel (item_id, tag_id, tag) VALUES (10, 1, 'Go'), (12, 1, 'Go'), (10, 2, 'Golang'), "
        "(11, 2, 'Golang')");
    exec("INSERT INTO vt_article_tag_rel (article_id, tag_id) VALUES (30, 1)");
    exec(
        "INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (10, 'Go', 'go'), (12, 'Go', 'go'), "
        "(10, 'Golang', 'golang'), (11, 'Golang', 'golang')");
  }
  // The form is passed on as given, so its values must already be percent-encoded. With json false
  // the request is an ordinary browser post, answered by a redirect or plain text.
  http::Response post(const std::string& form, bool json = true) {
    http::Request req = request("POST", "/admin/tags", "boss", form);
    return serveScreen(adminTagActions, json ? ajax(req) : req);
  }
  // Spells out the exact body, including the field order and the closing line break. The text is
  // not escaped, so this fits only messages without quotes or other characters that JSON escapes.
  static std::string reply(bool ok, const std::string& text) {
    return "{\"message\":\"" + text + "\",\"success\":" + (ok ? "true" : "false") + "}\n";
  }
  static std::string tag(const std::string& key) { return T("handlers.admin_tags." + key); }
  // Empty when no tag has the key. A failed read also gives an empty result but fails the test, so
  // the two cannot be confused.
  std::optional<Row> tagRow(const std::string& key) {
    auto r = db->GetRowPrepared("SELECT * FROM vt_tags WHERE tag_key = ?", {key});
    EXPECT_TRUE(r);
    return r ? *r : std::nullopt;
  }
  int64_t count(const std::string& sql, const SqlArgs& args = {}) { return toInt64(*db->GetOnePrepared(sql, args)); }
  // What the public tag counts show for the keys.
  std::map<std::string, int64_t, std::less<>> publicCounts(const std::vector<std::string>& keys) {
    return publishedDistinctItemCountByTagKeys(*db, keys).value();
  }
};

TEST_F(AdminTagsTest, CreateRules) {
  // One character of three bytes, 32 times: 96 bytes that must still be accepted. Together with
  // the refused 33 letters this shows that the limit of 32 counts characters and not bytes.
  const std::string han32 = [] {
    std::string s;
    for (int i = 0; i < 32; ++i) s += "%E6%A0%87";
    return s;
  }();
  // The key is the name in lower case, so "GO" collides with the existing "go". The name may also
  // arrive in the field "tag".
  struct Case {
    std::string form;
    int status;
    std::string message;
  } cases[] = {
      {"name=%20", 400, tag("need_name")},
      {"name=" + std::string(33, 'x'), 400, Tf("handlers.admin_tags.name_too_long", 32)},
      {"name=GO", 400, tag("key_exists")},
      {"name=Quiet", 200, tag("created")},
      {"name=Loud&status=7", 200, tag("created")},
      {"tag=%20%20Deep%20%20%20Learning%20&status=2&sort_order=4", 200, tag("created")},
      {"name=" + han32 + "&status=1", 200, tag("created")},
  };
  for (const Case& c : cases) {
    http::Response res = post("_action=create_tag&" + c.form);
    EXPECT_EQ(res.status, c.status) << c.form;
    EXPECT_EQ(res.body, reply(c.status == 200, c.message)) << c.form;
  }
  EXPECT_EQ(toInt64(tagRow("quiet")->at("status")), 0) << "no status field: disabled";
  // A status that is not a known one, here 7, is stored as enabled, unlike a missing one.
  EXPECT_EQ(toInt64(tagRow("loud")->at("status")), 1);
  // The key is folded further than the name: "  Deep   Learning " loses its outer spaces in both,
  // but only the key gets lower case and single inner spaces.
  auto deep = tagRow("deep learning");
  ASSERT_TRUE(deep);
  EXPECT_EQ(toString(deep->at("name")), "Deep   Learning");
  EXPECT_EQ(toInt64(deep->at("status")), 2);
  EXPECT_EQ(toInt64(deep->at("sort_order")), 4);
  EXPECT_EQ(actionLog().back(), "tags.create_tag|tags|" + tag("created"));
  EXPECT_EQ(post("_action=explode").body, reply(false, tag("bad_action")));
}

TEST_F(AdminTagsTest, SaveRenamesAndReKeysWithTheOlderRows) {
  // A blank key keeps the old one; the names on relations stay.
  EXPECT_EQ(post("_action=save_tag&tag_id=1&name=Go%20Lang&status=1").body, reply(true, tag("updated")));
  EXPECT_EQ(toString(tagRow("go")->at("name")), "Go Lang");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tag_rel WHERE tag_id = 1 AND tag = 'Go'"), 2);

  // "GOLANG" folds to the key of tag 2. The new name in the same form must not be saved either.
  EXPECT_EQ(post("_action=save_tag&tag_id=1&name=Go&tag_key=GOLANG&status=1").body, reply(false, tag("key_taken")));
  EXPECT_EQ(toString(tagRow("go")->at("name")), "Go Lang") << "a refused save changes nothing";

  // This time the id comes in the field "id", and " Gopher " is stored as the key "gopher". With a
  // new key the names on both relations follow, unlike in the save above that kept the key.
  EXPECT_EQ(post("_action=save_tag&id=1&name=Gopher&tag_key=%20Gopher%20&status=1").body, reply(true, tag("updated")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tag_rel WHERE tag_id = 1 AND tag = 'Gopher'"), 2);
  // The older rows are found by key, so none may stay behind under the old one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tags WHERE tag_key = 'go'"), 0);
  auto counts = publicCounts({"go", "gopher"});
  // Looked up with count, because [] on a map would add the key with a zero.
  EXPECT_EQ(counts.count("go"), 0u);
  EXPECT_EQ(counts["gopher"], 1) << "item 10 is published, 12 is not";
  // SetUp stored no counts, so these come from the save itself: published item 10 and article 30.
  EXPECT_EQ(toInt64(tagRow("gopher")->at("item_count")), 1);
  EXPECT_EQ(toInt64(tagRow("gopher")->at("article_count")), 1);

  // Id 99 is well-formed but belongs to no tag; id 0 is refused as an id.
  EXPECT_EQ(post("_action=save_tag&tag_id=99&name=x").body, reply(false, tag("not_found")));
  EXPECT_EQ(post("_action=save_tag&tag_id=0&name=x").body, reply(false, tag("bad_id")));
}

TEST_F(AdminTagsTest, StatusChangesAndRefresh) {
  // "approve_tag" and "enable_tag" lead to the same status. The item count of 2, for items 10 and
  // 11, is worked out along the way.
  EXPECT_EQ(post("_action=approve_tag&tag_id=2").body, reply(true, tag("enabled_ok")));
  EXPECT_EQ(toInt64(tagRow("golang")->at("status")), 1);
  EXPECT_EQ(toInt64(tagRow("golang")->at("item_count")), 2);
  // The tag is enabled already, and a change that would change nothing gets the same answer as an
  // unknown id.
  http::Response again = post("_action=enable_tag&tag_id=2");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body, reply(false, tag("not_found")));
  EXPECT_EQ(post("_action=disable_tag&tag_id=1").body, reply(true, tag("disabled_ok")));
  // Refreshing works on a disabled tag too. Only item 10 counts, since item 12 is pending.
  EXPECT_EQ(post("_action=refresh_count&tag_id=1").body, reply(true, tag("refresh_ok")));
  EXPECT_EQ(toInt64(tagRow("go")->at("item_count")), 1);
  EXPECT_EQ(actionLog().back(), "tags.refresh_count|tags|" + tag("refresh_ok"));
}

TEST_F(AdminTagsTest, AttachCreatesEnabledTagsAndKeepsTheOlderRows) {
  EXPECT_EQ(post("_action=attach_item&item_id=11&tag=Rust").body, reply(true, tag("item_ok")));
  EXPECT_EQ(toInt64(tagRow("rust")->at("status")), 1) << "new tags from here are enabled";
  EXPECT_EQ(publicCounts({"rust"})["rust"], 1);
  EXPECT_EQ(toInt64(tagRow("rust")->at("item_count")), 1);

  // Repeats, unknown targets, a zero id and a missing id are each refused with their own message.
  // " OLD" is folded to "old" before the lookup, finds the disabled tag 3, and the message ends
  // with that key.
  struct Case {
    std::string form;
    std::string message;
  } refused[] = {
      {"_action=attach_item&item_id=11&tag=rust", tag("item_dup")},
      {"_action=attach_item&item_id=99&tag=rust", tag("item_missing")},
      {"_action=attach_item&item_id=0&tag=rust", tag("need_item")},
      {"_action=attach_item&item_id=11&name=%20OLD", tag("ensure_disabled") + "：old"},
      {"_action=attach_article&article_id=30&tag=go", tag("article_dup")},
      {"_action=attach_article&article_id=31&tag=go", tag("article_missing")},
      {"_action=attach_article&article_id=30", tag("need_article")},
  };
  for (const Case& c : refused) {
    http::Response res = post(c.form);
    EXPECT_EQ(res.status, 400) << c.form;
    EXPECT_EQ(res.body, reply(false, c.message)) << c.form;
  }
  // A pending tag stays pending.
  EXPECT_EQ(post("_action=attach_article&article_id=30&tag=golang").body, reply(true, tag("article_ok")));
  EXPECT_EQ(toInt64(tagRow("golang")->at("status")), 2);
  // The count covers article 30 although the tag itself is still pending.
  EXPECT_EQ(toInt64(tagRow("golang")->at("article_count")), 1);
}

TEST_F(AdminTagsTest, MergeMovesEverythingOnce) {
  // A zero or missing id gets the same answer as merging a tag into itself.
  for (const char* form : {"from_id=1&to_id=1", "from_id=0&to_id=2", "from_id=1"}) {
    EXPECT_EQ(post(std::string("_action=merge_tag&") + form).body, reply(false, tag("merge_same"))) << form;
  }
  EXPECT_EQ(post("_action=merge_tag&from_id=9&to_id=2").body, reply(false, tag("merge_src_missing")));
  EXPECT_EQ(post("_action=merge_tag&from_id=1&to_id=9").body, reply(false, tag("merge_dst_missing")));

  http::Response merged = post("_action=merge_tag&from_id=2&to_id=1");
  EXPECT_EQ(merged.body, reply(true, Tf("handlers.admin_tags.merged", 2, 1)));
  EXPECT_FALSE(tagRow("golang"));
  // Item 10 carried both: one relation, to the destination.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tag_rel WHERE item_id = 10"), 1);
  // Tag 1 had items 10 and 12 and gains item 11. Item 10 carried both tags, so its second relation
  // is dropped and not moved: three rows, not four.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tag_rel WHERE tag_id = 1"), 3);
  // The moved relation takes over the destination's name as well.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tag_rel WHERE item_id = 11 AND tag = 'Go'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tags WHERE item_id = 10"), 1);
  auto counts = publicCounts({"go", "golang"});
  // Items 10 and 11 are published; item 12 now shares the tag but is pending.
  EXPECT_EQ(counts["go"], 2);
  EXPECT_EQ(counts.count("golang"), 0u);
  EXPECT_EQ(toInt64(tagRow("go")->at("item_count")), 2);
  EXPECT_EQ(actionLog().back(), "tags.merge_tag|tags|" + Tf("handlers.admin_tags.merged", 2, 1));
}

TEST_F(AdminTagsTest, MergeAndDeleteAreAllOrNothing) {
  // A failing statement in the middle: nothing of the merge stays, and the failure is reported.
  exec("RENAME TABLE vt_article_tag_rel TO vt_article_tag_rel_away");
  // Both the merge and the deletion need the table that was just moved away, so each of them fails
  // partway.
  http::Response merge = post("_action=merge_tag&from_id=2&to_id=1");
  http::Response remove = post("_action=delete_tag&tag_id=1", false);
  // Moved back before the checks, since the deletion further down needs the table.
  exec("RENAME TABLE vt_article_tag_rel_away TO vt_article_tag_rel");
  EXPECT_EQ(merge.status, 500);
  EXPECT_NE(merge.body.find("\"success\":false"), std::string::npos);
  EXPECT_EQ(remove.status, 500) << "without AJAX a database failure is plain text";
  EXPECT_TRUE(tagRow("golang"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tag_rel WHERE tag_id = 2"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tag_rel WHERE tag_id = 1"), 2);
  // All four older rows from SetUp are still there, so the steps done before the failure were
  // rolled back.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tags"), 4);

  EXPECT_EQ(post("_action=delete_tag&tag_id=2").body, reply(true, tag("deleted")));
  EXPECT_FALSE(tagRow("golang"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tag_rel WHERE tag_id = 2"), 0);
  EXPECT_EQ(publicCounts({"golang"}).count("golang"), 0u);
  EXPECT_EQ(publicCounts({"go"})["go"], 1);
  // For a browser a refusal is a redirect with the message in its query, while the database
  // failure above was a bare 500.
  http::Response missing = post("_action=delete_tag&tag_id=2", false);
  EXPECT_EQ(missing.status, 302);
  EXPECT_EQ(missing.headers.get("Location"), "/admin/tags?flash=" + http::queryEscape(tag("not_found")));
}

// Item pages, cards and tag filters keep tags between requests: every change made here is
// recorded as a change of the tags or the items, a refused one is not.
TEST_F(AdminTagsTest, ChangesAreRecordedForTheKeptPublicReads) {
  // Gives a number for both groups together that differs after a change in either. Only the
  // difference is tested, so it does not matter by how much one action raises it.
  auto tagChanges = [&] { return db->changes().generation(db::groups(db::ChangeGroup::Tags, db::ChangeGroup::Items)); };
  uint64_t seen = tagChanges();
  struct Case {
    const char* form;
    bool noted;
  } cases[] = {
      {"_action=create_tag&name=Fresh&status=1", true},
      {"_action=create_tag&name=GO", false},
      {"_action=save_tag&tag_id=1&name=Go&tag_key=golang-x", true},
      {"_action=disable_tag&tag_id=2", true},
      {"_action=enable_tag&tag_id=99", false},
      {"_action=attach_item&item_id=11&tag=Rust", true},
      {"_action=merge_tag&from_id=2&to_id=1", true},
      {"_action=delete_tag&tag_id=3", true},
      {"_action=delete_tag&tag_id=3", false},
  };
  // The cases build on each other: tag 2 is disabled before it is merged away, and the second
  // deletion of tag 3 finds nothing. The number is read again after each case, so a change is
  // credited to the form that made it.
  for (const Case& c : cases) {
    post(c.form);
    EXPECT_EQ(tagChanges() != seen, c.noted) << c.form;
    seen = tagChanges();
  }
}

TEST_F(AdminTagsTest, ListFiltersAndLinks) {
  auto page = [&](const std::string& query) {
    http::Response res = serveScreen(adminTags, request("GET", "/admin/tags" + query, "boss"));
    EXPECT_EQ(res.status, 200) << res.body;
    return res.body;
  };
  // Tag 4 has no name and a key full of characters that links must escape; tag 5 holds a real
  // percent sign.
  exec("INSERT INTO vt_tags (id, name, tag_key, status) VALUES (4, '', 'c++ 20', 1), (5, '100%', '100%', 1)");
  const std::string all = page("");
  EXPECT_NE(all.find("data-tag-row=\"2\""), std::string::npos);
  // Pending first, then enabled, then disabled.
  EXPECT_LT(all.find("data-tag-row=\"2\""), all.find("data-tag-row=\"1\""));
  EXPECT_LT(all.find("data-tag-row=\"1\""), all.find("data-tag-row=\"3\""));
  // "c++ 20" is escaped twice, first for the address and then for HTML. In a path the space
  // becomes %20 and "+" stays, then turns into &#43;. In the query below, "+" becomes %2B and the
  // space a "+", which HTML then writes as &#43;.
  EXPECT_NE(all.find("href=\"/tag/c&#43;&#43;%2020\""), std::string::npos) << all;
  EXPECT_NE(all.find("/articles?tag=c%2B%2B&#43;20"), std::string::npos);
  // The filter takes only exact values. "3" and "01" are ignored and do not empty the list, so
  // even the disabled tag 3 is shown.
  for (const char* ignored : {"?st=3", "?st=01"}) {
    EXPECT_NE(page(ignored).find("data-tag-row=\"3\""), std::string::npos) << ignored;
  }
  const std::string pending = page("?st=2");
  EXPECT_NE(pending.find("data-tag-row=\"2\""), std::string::npos);
  EXPECT_EQ(pending.find("data-tag-row=\"1\""), std::string::npos);
  // %25 arrives as "%". Taken as a wildcard it would match tag 1 as well.
  const std::string percent = page("?q=%25");
  EXPECT_NE(percent.find("data-tag-row=\"5\""), std::string::npos);
  EXPECT_EQ(percent.find("data-tag-row=\"1\""), std::string::npos) << "% is matched literally";
}

}  // namespace
}  // namespace vt::admin
