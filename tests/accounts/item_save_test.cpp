// Saving the item form: validation in order, the one transaction (new item, edit, new version)
// and what a failure part-way leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "accounts/item_submit_page.h"
#include "platform/base/utf8.h"
#include "upload_fixture.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::core;

namespace {

using Form = std::map<std::string, std::string>;

// Gives each test a signed-in member with two screenshots and an archive that are uploaded but
// belong to no item yet. The helpers post the form as that member and read the outcome straight
// from the tables, so the tests check what was stored and not just the reply.
class ItemSave : public test::UploadTest {
 protected:
  void SetUp() override {
    UploadTest::SetUp();
    // A skip or fatal failure in the base set-up only returns from that function, so it is checked
    // again before db is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Tests that count tags, such as the concurrent one expecting exactly two, need these tables
    // empty at the start. The relations are removed before the tags they refer to.
    ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_item_tag_rel"));
    ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_tags"));
    me = signIn("maker");
    shot1 = readyFile(me, "screenshot");
    shot2 = readyFile(me, "screenshot");
    archive = readyFile(me, "archive");
  }

  // A ready file row of the user; archives count as indexed so no run starts.
  int64_t readyFile(int64_t userID, const std::string& kind, const Value& itemID = Value(),
                    const char* status = "ready") {
    // With the default itemID the upload is unbound, which boundTo reports as 0. The key is
    // generated anew for each row, so files made by one test do not share an object.
    auto id = db->InsertPrepared(
        "INSERT INTO vt_item_files (item_id, user_id, kind, storage, bucket, object_key, original_filename, etag, "
        "size_bytes, content_type, status, index_status) VALUES (?, ?, ?, 'r2', 'b', ?, 'f', 'e', 10, 'x', ?, ?)",
        {itemID, userID, kind, test::UploadStore::uniqueKey(".bin"), status, kind == "archive" ? "ready" : ""});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  // A form that saves as it stands, so a test can change one field and know what caused the
  // result. Some values are there to be normalised: the blank author, difficulty 0 and the spaces
  // around the release log. The cover is the second screenshot, so taking the first by default
  // would show up.
  Form validForm() {
    return {{"resource_kind", "software"},
            {"title", "Tiny Tool"},
            {"version", "1.0.2"},
            {"author", ""},
            {"main_lang_id", "3"},
            {"license_type", "2"},
            {"ui_lang", "1"},
            {"code_difficulty", "0"},
            {"os_id", ""},
            {"category_id", "7"},
            {"database_id", "4"},
            {"screenshot_file_ids", std::to_string(shot1) + "," + std::to_string(shot2)},
            {"cover_file_id", std::to_string(shot2)},
            {"video_file_id", "0"},
            {"dl_file_id[]", std::to_string(archive)},
            {"dl_mirror_url[]", "https://mirror.example/tool.zip"},
            {"dl_button_label[]", "Main"},
            {"related_url", ""},
            {"demo_url", "https://demo.example/"},
            {"intro", "A tiny tool."},
            {"detail_html", "## Details\n\nIt does one thing."},
            {"release_log", " first "},
            {"opensource_license", ""},
            {"agree_terms", "on"},
            {"tags", "cli, tools"}};
  }

  // Form is a map and holds one value per field. Tests that need a repeated field build
  // http::Values themselves.
  http::Response post(const Form& form) {
    http::Values values;
    for (const auto& [k, v] : form) values.add(k, v);
    return send(HandleUserSubmitPost, request("POST", "/user/submit", values.encode()));
  }

  int64_t items() { return count("SELECT COUNT(*) FROM vt_items"); }
  // Finds the item a post has just inserted, relying on ids that grow; it gives 0 for an empty
  // table.
  int64_t lastItem() { return count("SELECT COALESCE(MAX(id), 0) FROM vt_items"); }
  // A missing item and a failed read both come back as an empty row.
  Row item(int64_t id) {
    auto row = db->GetRowPrepared("SELECT * FROM vt_items WHERE id = ?", {id});
    return row && *row ? **row : Row{};
  }
  // Tells which item owns the upload, with 0 for none. A failed query gives -1 through count, so
  // it cannot pass for an unbound file.
  int64_t boundTo(int64_t fileID) {
    return count("SELECT COALESCE(item_id, 0) FROM vt_item_files WHERE id = ?", {fileID});
  }

  // Builds a live item directly in the tables, without the form. All three files are bound to it,
  // but only shot1 is listed as a screenshot and only the archive as a download.
  int64_t publishedItem() {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_items (user_id, title, version, status, download_count, archive_file_id) "
        "VALUES (?, 'Live', '1.0', 2, 17, ?)",
        {me, archive});
    EXPECT_TRUE(id);
    for (int64_t f : {shot1, shot2, archive})
      EXPECT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET item_id = ? WHERE id = ?", {*id, f}));
    EXPECT_TRUE(db->InsertPrepared("INSERT INTO vt_item_screenshots (item_id, file_id, sort_order) VALUES (?, ?, 0)",
                                   {*id, shot1}));
    EXPECT_TRUE(db->InsertPrepared("INSERT INTO vt_item_download_rows (item_id, sort_order, file_id) VALUES (?, 0, ?)",
                                   {*id, archive}));
    return id.value_or(0);
  }

  int64_t me = 0, shot1 = 0, shot2 = 0, archive = 0;
};

// Follows one post through to the tables: the redirect, the item row with its normalised values,
// the category, database, tag, screenshot and download rows, and last the files' binding to the
// new item.
TEST_F(ItemSave, ANewItemIsWrittenWholeAndPending) {
  http::Response res = post(validForm());
  ASSERT_EQ(res.status, 302) << res.body;
  EXPECT_EQ(res.headers.get("Location"), "/user/submit?ok=1");
  const int64_t id = lastItem();
  Row it = item(id);
  EXPECT_EQ(toInt64(it["user_id"]), me);
  EXPECT_EQ(toInt64(it["status"]), 1);
  // The form's "software" is stored as item type 2, and code_kind stays NULL for it.
  EXPECT_EQ(toInt64(it["item_type"]), 2);
  EXPECT_TRUE(it["code_kind"].isNull());
  EXPECT_TRUE(it["author"].isNull()) << "a blank author is stored as NULL";
  EXPECT_TRUE(it["os_id"].isNull());
  EXPECT_EQ(toInt64(it["code_difficulty"]), 3) << "0 counts as 3";
  EXPECT_EQ(toString(it["release_log"]), "first");
  EXPECT_EQ(toInt64(it["archive_file_id"]), archive);
  EXPECT_EQ(toInt64(it["cover_file_id"]), shot2);
  // The item row also carries the mirror address that was posted with the download row.
  EXPECT_EQ(toString(it["download_url"]), "https://mirror.example/tool.zip");
  EXPECT_EQ(toString(it["price_currency"]), "CNY");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_categories WHERE item_id = ? AND category_id = 7", {id}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_databases WHERE item_id = ? AND database_id = 4", {id}), 1);
  // "cli, tools" is split at the comma into two tags, and both tag tables must hold the pair.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tags WHERE item_id = ?", {id}), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tag_rel WHERE item_id = ?", {id}), 2);
  // Sort order counts from 0, so position 1 is the second screenshot of the posted list.
  EXPECT_EQ(count("SELECT file_id FROM vt_item_screenshots WHERE item_id = ? AND sort_order = 1", {id}), shot2);
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM vt_item_download_rows WHERE item_id = ? AND file_id = ? AND button_label = 'Main'",
            {id, archive}),
      1);
  for (int64_t f : {shot1, shot2, archive}) EXPECT_EQ(boundTo(f), id);
}

// Each case lays a few changes over the valid form, posts it and expects one message. The item
// count and the binding of shot1 are checked after each case, so a refusal that wrote something is
// caught where it happens.
TEST_F(ItemSave, ValidationCodesInOrderAndNothingWritten) {
  const int64_t other = addUser("other", "Whatever-1");
  // The files made here each break one condition for use as a screenshot: another owner, the wrong
  // kind, an unfinished upload, or a binding to a different item.
  const int64_t foreignShot = readyFile(other, "screenshot");
  const int64_t video = readyFile(me, "video");
  const int64_t unfinished = readyFile(me, "screenshot", Value(), "pending");
  auto myOtherItem = db->InsertPrepared("INSERT INTO vt_items (user_id, title, status) VALUES (?, 'x', 1)", {me});
  ASSERT_TRUE(myOtherItem);
  const int64_t boundElsewhere = readyFile(me, "screenshot", Value(*myOtherItem));
  // shot1 and the numbers 2 to 33 make 33 entries, one more than the 32 that are accepted. The
  // expected code is "too_many" although most of these ids name no upload of the member, so the
  // number is judged before the files.
  std::string thirtyThreeIDs = std::to_string(shot1);
  for (int i = 2; i <= 33; ++i) thirtyThreeIDs += "," + std::to_string(i);
  struct Case {
    const char* name;
    Form changes;
    const char* code;
  };
  // Most file cases set the cover to 0, because the valid form's cover would no longer be among
  // the screenshots and would cause "files" by itself. One bad field gives its own code, while a
  // bad title together with a bad version gives the joint code "fields". The title with a NUL is
  // built with an explicit length of 9, since a plain literal would end after "Tiny".
  const Case cases[] = {
      {"title not UTF-8", {{"title", "Tiny \xff Tool"}}, "encoding"},
      {"NUL in the title", {{"title", std::string("Tiny\0Tool", 9)}}, "encoding"},
      {"intro not UTF-8", {{"intro", "\xc3\x28"}}, "encoding"},
      {"kind", {{"resource_kind", "game"}}, "type"},
      {"version with a space", {{"version", "1 0"}}, "version"},
      {"version of 65 characters", {{"version", std::string(65, '1')}}, "version"},
      {"empty title", {{"title", "  "}}, "title"},
      {"title of 256 characters", {{"title", std::string(256, 't')}}, "title"},
      {"bad title and version", {{"title", ""}, {"version", ""}}, "fields"},
      {"language", {{"main_lang_id", "0"}}, "lang"},
      {"licence 0", {{"license_type", "0"}}, "license"},
      {"interface language 5", {{"ui_lang", "5"}}, "uilan"},
      {"difficulty 6", {{"code_difficulty", "6"}}, "difficulty"},
      {"no download", {{"dl_file_id[]", ""}, {"dl_mirror_url[]", ""}}, "dlneed"},
      {"mirror not http", {{"dl_mirror_url[]", "ftp://x"}}, "dlurl"},
      {"mirror with a quote", {{"dl_mirror_url[]", "https://x.example/\"onmouseover=alert(1)"}}, "dlurl"},
      {"mirror with a control character", {{"dl_mirror_url[]", "https://x.example/\x01a"}}, "dlurl"},
      {"mirror with angle brackets", {{"dl_mirror_url[]", "https://x.example/<b>"}}, "dlurl"},
      {"label too long", {{"dl_button_label[]", std::string(129, 'l')}}, "dllabel"},
      {"demo not http", {{"demo_url", "javascript:alert(1)"}}, "url"},
      {"blank detail", {{"detail_html", "   "}}, "text"},
      {"introduction of 2,001 characters", {{"intro", std::string(2001, 'i')}}, "text_long"},
      {"details of 50,001 characters", {{"detail_html", std::string(50001, 'd')}}, "text_long"},
      {"terms", {{"agree_terms", "yes"}}, "terms"},
      {"no category", {{"category_id", "0"}}, "cat"},
      {"category naming no category", {{"category_id", "9999"}}, "cat"},
      {"database naming no database", {{"database_id", "9999"}}, "database"},
      {"another member's screenshot",
       {{"screenshot_file_ids", std::to_string(foreignShot)}, {"cover_file_id", "0"}},
       "files"},
      {"screenshot still bound to another item",
       {{"screenshot_file_ids", std::to_string(boundElsewhere)}, {"cover_file_id", "0"}},
       "files"},
      {"upload not finished", {{"screenshot_file_ids", std::to_string(unfinished)}, {"cover_file_id", "0"}}, "files"},
      {"video given as screenshot", {{"screenshot_file_ids", std::to_string(video)}, {"cover_file_id", "0"}}, "files"},
      {"screenshot given as archive", {{"dl_file_id[]", std::to_string(shot1)}}, "files"},
      {"cover not among the screenshots", {{"screenshot_file_ids", std::to_string(shot1)}}, "files"},
      {"33 screenshots", {{"screenshot_file_ids", thirtyThreeIDs}, {"cover_file_id", "0"}}, "too_many"},
      {"no tag", {{"tags", " , "}}, "tags_req"},
      {"tag too long", {{"tags", std::string(40, 'x')}}, "tags"},
      {"base not published", {{"base_from", std::to_string(*myOtherItem)}}, "frombad"},
  };
  const int64_t before = items();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form form = validForm();
    // Assignment replaces a field of the valid form or adds one it lacks, such as base_from.
    for (const auto& [k, v] : c.changes) form[k] = v;
    http::Response res = post(form);
    // A refused form is shown again with status 200; a save answers with a 302.
    EXPECT_EQ(res.status, 200);
    // Three codes have a message key of another name: "dlurl" uses submit_err_url, "dllabel"
    // submit_err_dl_label and "tags_req" submit_err_tags_required. The others are appended as they
    // are.
    EXPECT_NE(res.body.find(test::UploadTest::text(std::string("submit_err_") +
                                                   (std::string(c.code) == "dlurl"      ? "url"
                                                    : std::string(c.code) == "dllabel"  ? "dl_label"
                                                    : std::string(c.code) == "tags_req" ? "tags_required"
                                                                                        : c.code))),
              std::string::npos);
    // The first three characters are enough to recognise the version: for "1.0.2" the page must
    // contain value="1.0.
    EXPECT_NE(res.body.find("value=\"" + form["version"].substr(0, 3)), std::string::npos) << "posted values come back";
    // Some cases post broken bytes such as \xff, and these must not reach the page unchanged when
    // the form is filled in again.
    EXPECT_TRUE(utf8::valid(res.body)) << "the page stays valid UTF-8";
    EXPECT_EQ(items(), before);
    EXPECT_EQ(boundTo(shot1), 0);
  }
}

// A dictionary that cannot be read is a logged failure, never a refusal of the chosen rows.
TEST_F(ItemSave, AFailedDictionaryReadIsNotAWrongChoice) {
  const int64_t before = items();
  // Renaming the table makes the read itself fail, which an empty table would not do.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_dict_databases TO vt_dict_databases_away"));
  http::Response res = post(validForm());
  // The table is put back before the results are checked, so a failed expectation cannot leave
  // later tests without it.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_dict_databases_away TO vt_dict_databases"));
  EXPECT_EQ(res.status, 500);
  // The member chose a valid database, so the message about a wrong choice must not appear.
  EXPECT_EQ(res.body.find(test::UploadTest::text("submit_err_database")), std::string::npos);
  EXPECT_EQ(items(), before);
}

// A title of spaces, an empty tag list and category 0 all count as blank and are marked in the
// page. The introduction was filled in, so it must come back with its text and without the mark.
TEST_F(ItemSave, TheRefusedFormMarksTheBlankRequiredFields) {
  Form form = validForm();
  form["title"] = " ";
  form["tags"] = "";
  form["category_id"] = "0";
  http::Response res = post(form);
  EXPECT_NE(res.body.find("name=\"title\" maxlength=\"255\" required aria-invalid=\"true\""), std::string::npos);
  EXPECT_NE(res.body.find("name=\"tags\" required aria-invalid=\"true\""), std::string::npos);
  EXPECT_NE(res.body.find("class=\"choice-grid is-missing\" id=\"f-categories\""), std::string::npos);
  EXPECT_EQ(res.body.find("name=\"intro\" rows=\"3\" required aria-invalid"), std::string::npos) << "filled in";
  EXPECT_NE(res.body.find(">A tiny tool.</textarea>"), std::string::npos);
}

// A form naming a category a hundred thousand times is refused at once, not checked one by one.
TEST_F(ItemSave, RepeatedValuesAreCapped) {
  for (const char* key : {"category_id", "database_id"}) {
    SCOPED_TRACE(key);
    http::Values values;
    for (const auto& [k, v] : validForm()) values.add(k, v);
    // With the value already in the valid form this makes 100,001 values of one field, far beyond
    // the limit of 32.
    for (int i = 0; i < 100'000; ++i) values.add(key, "1");
    const int64_t before = items();
    http::Response res = send(HandleUserSubmitPost, request("POST", "/user/submit", values.encode()));
    EXPECT_NE(res.body.find(test::UploadTest::text("submit_err_too_many")), std::string::npos);
    EXPECT_EQ(items(), before);
  }
  // 200,000 screenshot ids: refused, and the page shown again previews the first 32 from one read.
  Form many = validForm();
  many["screenshot_file_ids"].clear();
  // Each id is followed by a comma, so the list also ends in one.
  for (int id = 1; id <= 200'000; ++id) many["screenshot_file_ids"] += std::to_string(id) + ",";
  http::Response refused = post(many);
  EXPECT_NE(refused.body.find(test::UploadTest::text("submit_err_too_many")), std::string::npos);
  const std::size_t shots = refused.body.find("window.vtSubmitShots = ");
  ASSERT_NE(shots, std::string::npos);
  // Cuts out the script's list of previews, from its assignment to the end of the script. Each
  // preview is one object, so counting the opening braces counts the previews.
  const std::string previews = refused.body.substr(shots, refused.body.find(";</script>", shots) - shots);
  EXPECT_EQ(std::count(previews.begin(), previews.end(), '{'), 32) << previews.substr(0, 200);
  // Id 32 present and 33 absent shows that the first 32 of the list were taken, in the posted
  // order.
  EXPECT_NE(previews.find("{\"id\":32,"), std::string::npos);
  EXPECT_EQ(previews.find("{\"id\":33,"), std::string::npos);

  Form form = validForm();
  http::Values values;
  for (const auto& [k, v] : form) values.add(k, v);
  // Together with the one category of the valid form these make 32 equal values, the largest
  // number that is accepted.
  for (int i = 0; i < 31; ++i) values.add("category_id", form["category_id"]);
  http::Response res = send(HandleUserSubmitPost, request("POST", "/user/submit", values.encode()));
  EXPECT_EQ(res.headers.get("Location"), "/user/submit?ok=1") << "32 values are fine, duplicates stay";
}

// Runs once for a pending item (1) and once for a rejected one (3). Both must end as pending with
// the old reject reason cleared, in the same row and with the counters untouched.
TEST_F(ItemSave, EditingAPendingOrRejectedItemReturnsItToReview) {
  for (int status : {1, 3}) {
    SCOPED_TRACE(status);
    auto id = db->InsertPrepared(
        "INSERT INTO vt_items (user_id, title, version, status, reject_reason, download_count, like_count) "
        "VALUES (?, 'Old', '0.1', ?, 'blurry', 9, 4)",
        {me, status});
    ASSERT_TRUE(id);
    Form form = validForm();
    // Naming a stored item here turns the post into an edit of that row instead of an insert.
    form["edit_id"] = std::to_string(*id);
    form["title"] = "New title";
    form["screenshot_file_ids"] = std::to_string(shot1);
    // The cover has to be one of the posted screenshots, so it changes along with the list.
    form["cover_file_id"] = std::to_string(shot1);
    const int64_t before = items();
    http::Response res = post(form);
    ASSERT_EQ(res.headers.get("Location"), "/user/submit?ok=1") << res.body;
    EXPECT_EQ(items(), before) << "no new row";
    Row it = item(*id);
    EXPECT_EQ(toString(it["title"]), "New title");
    EXPECT_EQ(toInt64(it["status"]), 1);
    EXPECT_TRUE(it["reject_reason"].isNull());
    EXPECT_EQ(toInt64(it["download_count"]), 9) << "counters stay";
    EXPECT_EQ(toInt64(it["like_count"]), 4);
    EXPECT_EQ(boundTo(shot1), *id);
    // The next round binds the files to the next item.
    ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_item_files SET item_id = NULL"));
  }
}

TEST_F(ItemSave, PublishedOfflineAndForeignItemsAreNotEdited) {
  const int64_t other = addUser("other", "Whatever-1");
  // The pairs are the member's own published item (2), their own offline item (4) and another
  // member's pending one. The last has a status that could be edited, so only its owner stands in
  // the way.
  for (auto [owner, status] : {std::pair{me, 2}, std::pair{me, 4}, std::pair{other, 1}}) {
    auto id =
        db->InsertPrepared("INSERT INTO vt_items (user_id, title, status) VALUES (?, 'Keep', ?)", {owner, status});
    ASSERT_TRUE(id);
    Form form = validForm();
    form["edit_id"] = std::to_string(*id);
    http::Response res = post(form);
    EXPECT_EQ(res.status, 200);
    EXPECT_NE(res.body.find(text("submit_err_editbad")), std::string::npos);
    EXPECT_EQ(toString(item(*id)["title"]), "Keep");
  }
}

// Three items form a chain here: the live item, a version based on it and a third based on that
// version. A file stays bound to the item that first took it, while later items refer to it
// through their own rows.
TEST_F(ItemSave, ANewVersionLeavesTheLiveItemItsFiles) {
  const int64_t live = publishedItem();
  const int64_t freshShot = readyFile(me, "screenshot");
  Form form = validForm();
  form["base_from"] = std::to_string(live);
  // Mixes a screenshot the live item already owns with a new upload, so that both outcomes show in
  // one save.
  form["screenshot_file_ids"] = std::to_string(shot1) + "," + std::to_string(freshShot);
  form["cover_file_id"] = std::to_string(freshShot);
  http::Response res = post(form);
  ASSERT_EQ(res.headers.get("Location"), "/user/submit?ok=1") << res.body;
  const int64_t version = lastItem();
  ASSERT_NE(version, live);
  EXPECT_EQ(toInt64(item(version)["status"]), 1);
  // The new row points back at the item it is meant to replace, and the live item stays published
  // until then.
  EXPECT_EQ(toInt64(item(version)["replaces_item_id"]), live);

  Row liveRow = item(live);
  EXPECT_EQ(toInt64(liveRow["status"]), 2);
  EXPECT_EQ(toInt64(liveRow["archive_file_id"]), archive);
  EXPECT_EQ(boundTo(archive), live) << "the live item keeps offering its download";
  EXPECT_EQ(boundTo(shot1), live);
  EXPECT_EQ(boundTo(freshShot), version) << "a new upload belongs to the new version";
  // Both items list the same archive as a download, although the file itself is bound to the live
  // item alone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_download_rows WHERE item_id = ? AND file_id = ?", {live, archive}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_download_rows WHERE item_id = ? AND file_id = ?", {version, archive}),
            1);

  // The pending version can be edited again with the files it names.
  form.erase("base_from");
  // base_from had to go first: with both fields present a new item would be inserted instead of
  // this one being edited.
  form["edit_id"] = std::to_string(version);
  form["title"] = "Version two";
  res = post(form);
  EXPECT_EQ(res.headers.get("Location"), "/user/submit?ok=1") << res.body;
  EXPECT_EQ(toString(item(version)["title"]), "Version two");
  EXPECT_EQ(boundTo(archive), live);
  EXPECT_EQ(toInt64(item(version)["replaces_item_id"]), live) << "an edit keeps the link";

  // Once published, the version is the base of the next one, which may still name the files
  // the first item uploaded; an unrelated published item's files stay out of reach.
  ASSERT_TRUE(db->UpdatePrepared("UPDATE vt_items SET status = 2 WHERE id = ?", {version}));
  form.erase("edit_id");
  // The form still names shot1 and the archive, which belong to the live item two steps back.
  // Saving works because the third item's base leads to the version, and the version to the live
  // item.
  form["base_from"] = std::to_string(version);
  res = post(form);
  ASSERT_EQ(res.headers.get("Location"), "/user/submit?ok=1") << res.body;
  const int64_t third = lastItem();
  EXPECT_EQ(toInt64(item(third)["replaces_item_id"]), version);
  EXPECT_EQ(boundTo(archive), live);
  auto other =
      db->InsertPrepared("INSERT INTO vt_items (user_id, title, version, status) VALUES (?, 'Other', '1', 2)", {me});
  ASSERT_TRUE(other);
  // This upload belongs to the same member, but its item is not in the chain, so owning the file
  // is not enough to use it.
  const int64_t foreignShot = readyFile(me, "screenshot", *other);
  form["screenshot_file_ids"] = std::to_string(shot1) + "," + std::to_string(foreignShot);
  const int64_t before = items();
  res = post(form);
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.body.find(text("submit_err_files")), std::string::npos);
  EXPECT_EQ(items(), before);
}

// When both fields are posted, base_from decides: a new item is inserted with a link to the live
// one, and the pending item named by edit_id keeps its title.
TEST_F(ItemSave, EditAndBaseTogetherInsertANewItem) {
  const int64_t live = publishedItem();
  auto pending = db->InsertPrepared("INSERT INTO vt_items (user_id, title, status) VALUES (?, 'Untouched', 1)", {me});
  ASSERT_TRUE(pending);
  Form form = validForm();
  form["base_from"] = std::to_string(live);
  form["edit_id"] = std::to_string(*pending);
  ASSERT_EQ(post(form).headers.get("Location"), "/user/submit?ok=1");
  EXPECT_EQ(toString(item(*pending)["title"]), "Untouched");
  // A higher id than the pending item's proves that a row was added.
  EXPECT_GT(lastItem(), *pending);
  EXPECT_EQ(toInt64(item(lastItem())["replaces_item_id"]), live);
}

TEST_F(ItemSave, AFailurePartWayLeavesNothingHalfSaved) {
  // A tag with status 0 passes the form's checks and fails only while the tags are being stored,
  // which puts the failure in the middle of the save.
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_tags (name, tag_key, status) VALUES ('banned', 'banned', 0)"));
  Form form = validForm();
  form["tags"] = "fine, banned";
  const int64_t before = items();
  http::Response res = post(form);
  // The form comes back with the message and everything typed, not blank.
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("The item could not be saved. Please try again later."), std::string::npos);
  EXPECT_NE(res.body.find("value=\"Tiny Tool\""), std::string::npos);
  EXPECT_NE(res.body.find("value=\"fine, banned\""), std::string::npos);
  EXPECT_NE(res.body.find("https://mirror.example/tool.zip"), std::string::npos);
  EXPECT_NE(res.body.find(">A tiny tool.</textarea>"), std::string::npos);
  EXPECT_EQ(res.body.find("replace_item_tags"), std::string::npos) << "the step shows only on a debug site";
  EXPECT_EQ(items(), before);
  // The category and database rows belong to the same transaction as the item, so the failure at
  // the tags must leave none of them behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_categories"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_databases"), 0);
  EXPECT_EQ(boundTo(shot1), 0);

  // An edit that fails at the download rows keeps the stored item as it was.
  auto id = db->InsertPrepared("INSERT INTO vt_items (user_id, title, status) VALUES (?, 'Stored', 3)", {me});
  ASSERT_TRUE(id);
  // The trigger raises an error on the first download row, which makes the database refuse a form
  // that is valid in itself.
  ASSERT_TRUE(
      db->UpdatePrepared("CREATE TRIGGER vt_test_refuse BEFORE INSERT ON vt_item_download_rows FOR EACH ROW "
                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by test'"));
  form = validForm();
  form["edit_id"] = std::to_string(*id);
  res = post(form);
  // Removed before the checks, since the trigger would otherwise make later saves in this database
  // fail as well.
  ASSERT_TRUE(db->UpdatePrepared("DROP TRIGGER IF EXISTS vt_test_refuse"));
  EXPECT_EQ(res.status, 200);
  // The hidden edit_id has to survive the failure; without it, sending the form again would create
  // a second item.
  EXPECT_NE(res.body.find("name=\"edit_id\" value=\"" + std::to_string(*id) + "\""), std::string::npos)
      << "a resend still edits the same item";
  EXPECT_NE(res.body.find("value=\"Tiny Tool\""), std::string::npos);
  Row it = item(*id);
  // The title, the rejected status, the tags and the archive's binding must all be as before the
  // post, so no part of the edit was kept.
  EXPECT_EQ(toString(it["title"]), "Stored");
  EXPECT_EQ(toInt64(it["status"]), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tags WHERE item_id = ?", {*id}), 0);
  EXPECT_EQ(boundTo(archive), 0);
}

TEST_F(ItemSave, ADebugSiteShowsTheFailedStep) {
  // Works on a copy of the current configuration, so the debug switch is the one setting that
  // differs from the other tests.
  Config config = *GetConfig();
  config.app.debug = true;
  useConfig(config);
  ASSERT_TRUE(db->InsertPrepared("INSERT INTO vt_tags (name, tag_key, status) VALUES ('banned', 'banned', 0)"));
  Form form = validForm();
  form["tags"] = "banned";
  http::Response res = post(form);
  EXPECT_EQ(res.status, 200);
  // On a debug site the message names the step that failed, then the reason and the tag concerned.
  EXPECT_NE(res.body.find("replace_item_tags: tag_disabled:banned"), std::string::npos);
  EXPECT_NE(res.body.find("value=\"Tiny Tool\""), std::string::npos);
}

// Concurrent saves of new items once deadlocked on the gap locks of deleting rows that could not
// exist yet, and the loser's submission was lost.
TEST_F(ItemSave, ConcurrentSubmittersLoseNothing) {
  constexpr int kMembers = 8;
  constexpr int kItemsEach = 4;
  Form form = validForm();
  // A file can be bound to one item only, so 32 submissions could not all use the same uploads.
  // The mirror address stays in the form and still meets the need for a download.
  for (const char* field : {"screenshot_file_ids", "cover_file_id", "dl_file_id[]"}) form.erase(field);
  form["category_id"] = "7";
  form["database_id"] = "4";
  http::Values values;
  for (const auto& [k, v] : form) values.add(k, v);
  // The second category and database are added to http::Values because the map cannot hold a field
  // twice. Every item therefore writes two rows to each of these tables.
  values.add("category_id", "8");
  values.add("database_id", "5");
  const std::string body = values.encode();

  std::vector<test::Browser> members;
  for (int m = 0; m < kMembers; ++m) {
    signIn("crowd" + std::to_string(m));
    // Copies the browser with its signed-in session before the next sign-in changes it, which
    // gives each thread a member of its own.
    members.push_back(browser);
  }
  std::atomic<int> saved{0};
  // Each thread writes to its own slot, so the strings need no lock; the shared counter is atomic.
  std::vector<std::string> failures(kMembers);
  std::vector<std::thread> threads;
  for (int m = 0; m < kMembers; ++m) {
    threads.emplace_back([&, m] {
      // send would bind the locale itself, but it also stores the reply's cookies in the shared
      // browser, which threads must not do at once. The steps are therefore done by hand here, and
      // withContext picks up the locale bound on this line.
      LocaleBinding bound("en");
      for (int k = 0; k < kItemsEach; ++k) {
        http::Request req = withContext(requestFrom(members[m], "POST", "/user/submit", body));
        http::Response res;
        test::callHandler(HandleUserSubmitPost, req, res);
        if (res.status == 302 && res.headers.get("Location") == "/user/submit?ok=1") {
          ++saved;
        } else {
          // A later failure of the same member replaces an earlier one. The status and the
          // redirect target are enough to tell an error page from a refusal.
          failures[m] = std::to_string(res.status) + " " + res.headers.get("Location");
        }
      }
    });
  }
  // The results are read only after every thread has ended.
  for (std::thread& t : threads) t.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
  // Eight members with four items each make 32 saves, and the two categories and two tags per item
  // make 64 rows in each of those tables.
  EXPECT_EQ(saved.load(), kMembers * kItemsEach);
  EXPECT_EQ(items(), kMembers * kItemsEach);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_categories"), 2 * kMembers * kItemsEach);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_item_tag_rel"), 2 * kMembers * kItemsEach);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_tags"), 2) << "each new tag is registered once";
}

}  // namespace
}  // namespace vt::accounts
