/*
 * Drives the save, form and delete handlers of the article editor as a member, a second member and
 * a visitor, and checks both the answer and the rows left in the database. post() and get() run
 * the handlers behind the editor's login contract, which is where a visitor's redirect comes from.
 * A save answers 302 when it wrote or when the article may not be edited, and 200 with the form
 * and an error when the input is refused. Tests that need an article in a given status insert it
 * with article(), past the handler.
 */
#include "article_editor_fixture.h"
#include "articleeditor/article_delete.h"
#include "articleeditor/article_submit_page.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "services/records/article_records.h"

namespace vt::test {

using namespace vt::articleeditor;
using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Long enough for a submission: 60 letters pass where the 9 characters of "too short" are refused.
const std::string kBody(60, 'b');

class ArticleSaveTest : public ArticleEditorTest {
 protected:
  using Fields = std::vector<std::pair<std::string, std::string>>;

  // The editor's route: visitors are sent to the login page.
  static RouteContract editorPage() { return RouteContract::member(loginPage("/login?redirect=/user/article/submit")); }

  // The form as the editor posts it; fields override the defaults.
  http::Response post(const std::string& user, Fields fields, const std::string& target = "/user/article/submit") {
    Fields form = {{"action", "draft"},     {"title", "A title"}, {"summary", "A summary"}, {"content_body", kBody},
                   {"content_format", "2"}, {"tags", "cpp, web"}, {"agree_terms", "1"}};
    // A field given as "" is still sent, only empty; that is how tests leave out the body or the
    // terms. A key the defaults lack, such as cover_file_id, is appended.
    for (auto& [k, v] : fields) {
      auto it = std::find_if(form.begin(), form.end(), [&](auto& f) { return f.first == k; });
      if (it != form.end()) {
        it->second = v;
      } else {
        form.emplace_back(k, v);
      }
    }
    std::string encoded;
    for (const auto& [k, v] : form)
      encoded += (encoded.empty() ? "" : "&") + http::queryEscape(k) + "=" + http::queryEscape(v);
    http::Request req = as(user, "POST", target, encoded);
    http::Response res;
    behindContract(HandleUserArticleSave, editorPage())(req, res);
    return res;
  }
  http::Response get(const std::string& user, const std::string& target) {
    http::Request req = as(user, "GET", target);
    http::Response res;
    behindContract(HandleUserArticleSubmit, editorPage())(req, res);
    return res;
  }
  int64_t article(int64_t userID, int status, const std::string& title = "Old") {
    // The row carries traces for the edit test: the reject reason 'bad' must be gone after a saved
    // edit, and published_at 1700000000 must survive it.
    auto id = db->InsertPrepared(
        "INSERT INTO vt_articles (user_id, title, summary, content_format, content_raw, status, reject_reason, "
        "published_at, created_at, updated_at) VALUES (?, ?, 's', 2, 'old body', ?, 'bad', 1700000000, 1, 1)",
        {userID, title, status});
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }
  std::string editTarget(int64_t id) { return "/user/article/submit?id=" + EncodePublicArticleRef(id).value_or(""); }
  // The name is joined into the SQL because a placeholder can stand for a value but not for a
  // column; pass literals only.
  int64_t column(int64_t id, const char* name) {
    return scalar(std::string("SELECT ") + name + " FROM vt_articles WHERE id = ?", {id});
  }
  int64_t articles() { return scalar("SELECT COUNT(*) FROM vt_articles"); }
  std::string error(const http::Response& res) {
    // The marker is 12 characters long, so at + 12 is the first character of the message. The
    // message ends at the next <, which works because the page escapes its text; callers therefore
    // compare with htmlEscape(T(...)). A page without the marker gives "".
    auto at = res.body.find("id=\"ae-err\">");
    if (at == std::string::npos) return "";
    at += 12;
    return res.body.substr(at, res.body.find('<', at) - at);
  }
};

TEST_F(ArticleSaveTest, NewDraftAndSubmission) {
  http::Response res = post("member", {{"action", "draft"}, {"content_body", ""}, {"agree_terms", ""}});
  ASSERT_EQ(res.status, 302) << res.body;
  EXPECT_EQ(res.headers.get("Location"), "/user/articles?ok=saved");
  auto row = db->GetRowPrepared("SELECT * FROM vt_articles ORDER BY id DESC");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(toInt64((**row).at("status")), 0) << "a draft needs no body and no terms";
  EXPECT_EQ(toInt64((**row).at("user_id")), kMemberID);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_article_tag_rel WHERE article_id = ?", {(**row).at("id")}), 2);

  res = post("member", {{"action", "submit"}, {"content_body", "# Heading\n\n" + kBody}});
  ASSERT_EQ(res.status, 302);
  EXPECT_EQ(res.headers.get("Location"), "/user/articles?ok=submitted");
  // The first save is a draft with status 0, so status 1 selects the submitted article alone.
  auto html = db->GetOnePrepared("SELECT content_html FROM vt_articles WHERE status = 1");
  ASSERT_TRUE(html);
  EXPECT_NE(toString(*html).find("<h1>Heading</h1>"), std::string::npos);
}

TEST_F(ArticleSaveTest, ValidationCodes) {
  // 字 takes three bytes in UTF-8, so han120 is 360 bytes long. That it saves while han121 is
  // refused shows that the title limit counts characters, not bytes.
  std::string han120, han121, longest;
  for (int i = 0; i < 120; ++i) han120 += "字";
  han121 = han120 + "字";
  for (std::size_t i = 0; i < kArticleBodyMaxRunes; ++i) longest += "字";
  // Drafts skip the lower body limit and the terms but not the upper body limit, which is why
  // longest + "字" appears with both actions. A submission takes "1" as consent and refuses "on". A
  // tag list of blanks and commas has its own message, apart from the one for too many tags.
  const struct {
    Fields fields;
    const char* messageKey;  // "" for a save
  } cases[] = {
      {{{"title", han120}}, ""},
      {{{"title", han121}}, "article_err_title"},
      {{{"title", "  "}}, "article_err_title"},
      {{{"summary", std::string(501, 's')}}, "article_err_summary"},
      {{{"tags", "a,b,c,d,e,f"}}, "article_err_tags"},
      {{{"tags", " , ,"}}, "article_err_tags_req"},
      {{{"action", "publish"}}, "article_err_action"},
      {{{"action", "submit"}, {"agree_terms", "on"}}, "article_err_terms"},
      {{{"action", "submit"}, {"content_body", " "}}, "article_err_body"},
      {{{"action", "submit"}, {"content_body", "too short"}}, "article_err_body_short"},
      {{{"content_body", longest}}, ""},
      {{{"content_body", longest + "字"}}, "article_err_body_long"},
      {{{"action", "submit"}, {"content_body", longest + "字"}}, "article_err_body_long"},
  };
  for (const auto& c : cases) {
    const int64_t before = articles();
    http::Response res = post("member", c.fields);
    if (!*c.messageKey) {
      EXPECT_EQ(res.status, 302) << c.fields[0].second;
      continue;
    }
    EXPECT_EQ(res.status, 200) << c.messageKey;
    EXPECT_EQ(error(res), http::htmlEscape(T(c.messageKey)));
    EXPECT_EQ(articles(), before) << c.messageKey << ": nothing written";
  }
  // Six tags refuse the save, so the answer is the form with the posted values in it.
  http::Response res = post("member", {{"title", "Kept <title>"}, {"tags", "x,y,z,q,r,s"}, {"agree_terms", "on"}});
  EXPECT_NE(res.body.find("value=\"Kept &lt;title&gt;\""), std::string::npos) << "the posted title, escaped";
  EXPECT_NE(res.body.find("id=\"ae-terms\" checked"), std::string::npos);
  // The empty title brings the form back; the space kept in "5, 6" shows that the list is echoed,
  // not rebuilt from parsed ids.
  res = post("member", {{"title", ""}, {"drelmo_panel_file_ids", "5, 6"}, {"attachment_file_ids", "6"}});
  EXPECT_NE(res.body.find("id=\"ae-panel-ids\" value=\"5, 6\""), std::string::npos) << "posted lists come back as sent";
  EXPECT_NE(res.body.find("id=\"ae-attach-ids\" value=\"6\""), std::string::npos);
}

TEST_F(ArticleSaveTest, DisabledTagWritesNothing) {
  exec("INSERT INTO vt_tags (name, tag_key, status) VALUES ('Banned', 'banned', 0)");
  // The allowed tag comes first, so a save that created tags before it met the banned one would
  // leave 'fine' behind. The second attempt shows that the first left nothing that changes the
  // answer.
  for (int attempt = 0; attempt < 2; ++attempt) {
    http::Response res = post("member", {{"tags", "fine, Banned"}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(error(res), http::htmlEscape(T("article_err_tags")));
  }
  EXPECT_EQ(articles(), 0) << "neither save inserted a row";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_tags WHERE tag_key = 'fine'"), 0);

  const int64_t id = article(kMemberID, 0);
  // The lower-case key is posted here instead of the name; both lead to the disabled tag.
  http::Response res = post("member", {{"title", "Changed"}, {"tags", "banned"}}, editTarget(id));
  EXPECT_EQ(res.status, 200);
  auto title = db->GetOnePrepared("SELECT title FROM vt_articles WHERE id = ?", {id});
  EXPECT_EQ(toString(*title), "Old") << "an edit with a disabled tag changes nothing";
}

TEST_F(ArticleSaveTest, EditsFollowTheStatusTable) {
  // Stored 0 and 3 follow the action: draft gives 0 and submit gives 1. A published article, 2,
  // goes to review, 1, with either action. Stored 1, 4 and 9 take no edit.
  const struct {
    int stored;
    const char* action;
    int saved;  // -1: refused with a redirect
  } cases[] = {{0, "draft", 0},  {0, "submit", 1}, {3, "draft", 0},   {3, "submit", 1}, {2, "draft", 1},
               {2, "submit", 1}, {1, "draft", -1}, {4, "submit", -1}, {9, "draft", -1}};
  for (const auto& c : cases) {
    const int64_t id = article(kMemberID, c.stored);
    // Read after the insert, so only the post below can move the counter.
    const uint64_t writes = db->changes().generation(db::groupBit(db::ChangeGroup::Articles));
    http::Response res = post("member", {{"action", c.action}, {"title", "New title"}}, editTarget(id));
    ASSERT_EQ(res.status, 302) << c.stored << " " << c.action;
    // A saved edit can take a public article back to review: the kept tag pages follow it.
    EXPECT_EQ(db->changes().generation(db::groupBit(db::ChangeGroup::Articles)) != writes, c.saved >= 0)
        << c.stored << " " << c.action;
    if (c.saved < 0) {
      EXPECT_EQ(res.headers.get("Location"), "/user/articles");
      EXPECT_EQ(column(id, "status"), c.stored);
      continue;
    }
    EXPECT_EQ(column(id, "status"), c.saved) << c.stored << " " << c.action;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vt_articles WHERE id = ? AND reject_reason IS NULL", {id}), 1);
    EXPECT_EQ(column(id, "published_at"), 1700000000);
  }
  // The nine cases insert one article each, so a tenth row would come from a save.
  EXPECT_EQ(articles(), 9) << "edits insert nothing";

  const int64_t foreign = article(kOtherID, 0);
  // Another member's article is answered like one in a closed status: a redirect to the list, for
  // the post and for the form.
  http::Response res = post("member", {{"title", "Hijack"}}, editTarget(foreign));
  EXPECT_EQ(res.headers.get("Location"), "/user/articles");
  EXPECT_EQ(get("member", editTarget(foreign)).headers.get("Location"), "/user/articles");
  EXPECT_EQ(get("member", editTarget(article(kMemberID, 1))).headers.get("Location"), "/user/articles");
}

TEST_F(ArticleSaveTest, AccessAndForm) {
  EXPECT_EQ(get("", "/user/article/submit").headers.get("Location"), "/login?redirect=/user/article/submit");
  http::Response res = get("member", "/user/article/submit");
  ASSERT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("id=\"ae-form\""), std::string::npos);
  EXPECT_NE(res.body.find("data-drelmo-on=\"1\""), std::string::npos);

  const int64_t id = article(kMemberID, 2, "Published one");
  res = get("member", editTarget(id));
  ASSERT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("value=\"Published one\""), std::string::npos);
  EXPECT_NE(res.body.find(T("article_editor_published_note")), std::string::npos);

  // Login alone is not enough: without permission 3 the page is 403. The next SetUp puts the grant
  // back.
  exec("DELETE FROM vt_group_permissions WHERE group_id = 2 AND permission_id = 3");
  res = get("member", "/user/article/submit");
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(res.body.find("<html"), std::string::npos) << "plain text";
}

TEST_F(ArticleSaveTest, FilesAndCover) {
  // Of the files below only image and attachment are free, ready, the member's own and in the
  // panel list, so they alone may be bound to the new article. The other four each break one of
  // these conditions.
  const int64_t image = hostFile(kMemberID, "article_image", "a.png");
  const int64_t attachment = hostFile(kMemberID, "article_attachment", "b.zip");
  const int64_t unlisted = hostFile(kMemberID, "article_attachment", "c.zip");
  const int64_t foreign = hostFile(kOtherID, "article_attachment", "d.zip");
  const int64_t elsewhere = hostFile(kMemberID, "article_attachment", "e.zip", article(kMemberID, 0));
  const int64_t pending = hostFile(kMemberID, "article_attachment", "f.zip", 0, "pending");
  // This file is ready and of the cover kind; only its owner is wrong, so the owner must be what
  // keeps it out.
  auto cover = db->InsertPrepared(
      "INSERT INTO vt_item_files (user_id, kind, storage, object_key, status) VALUES (?, 'article_cover', 'r2', 'k', "
      "'ready')",
      {kOtherID});
  const auto ids = [](std::initializer_list<int64_t> list) {
    std::string out;
    for (int64_t id : list) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
  };
  http::Response res = post("member", {{"drelmo_panel_file_ids", ids({image, attachment, foreign, elsewhere, pending})},
                                       {"attachment_file_ids", ids({attachment, unlisted, image})},
                                       {"cover_file_id", std::to_string(*cover)}});
  ASSERT_EQ(res.status, 302);
  // The posted article is the newest row; the draft that holds elsewhere was inserted before it.
  const int64_t id = scalar("SELECT MAX(id) FROM vt_articles");
  EXPECT_EQ(column(id, "cover_file_id"), 0) << "another user's cover";
  auto bound = [&](int64_t file) {
    return scalar("SELECT COALESCE(article_id, 0) FROM vt_item_files WHERE id = ?", {file});
  };
  auto offered = [&](int64_t file) {
    return scalar("SELECT is_article_download FROM vt_item_files WHERE id = ?", {file});
  };
  EXPECT_EQ(bound(image), id);
  EXPECT_EQ(bound(attachment), id);
  EXPECT_EQ(offered(attachment), 1);
  EXPECT_EQ(offered(image), 0) << "an image is never offered";
  EXPECT_EQ(bound(unlisted), 0) << "offered but not in the panel";
  EXPECT_EQ(bound(foreign), 0);
  EXPECT_NE(bound(elsewhere), id);
  EXPECT_EQ(bound(pending), 0);

  // Saving again without the attachment frees it.
  res = post("member", {{"drelmo_panel_file_ids", ids({image})}}, editTarget(id));
  ASSERT_EQ(res.status, 302);
  EXPECT_EQ(bound(attachment), 0);
  EXPECT_EQ(offered(attachment), 0);
  EXPECT_EQ(bound(image), id);
}

TEST_F(ArticleSaveTest, AuthorDelete) {
  // The id goes out as a plain number here, not as the public reference the editor uses. The
  // Accept header picks the kind of answer: JSON with a message, or a redirect to the list.
  auto del = [&](const std::string& user, int64_t id, bool json) {
    http::Request req = as(user, "POST", "/user/article/delete", "id=" + std::to_string(id));
    if (json) req.headers.set("Accept", "application/json");
    http::Response res;
    behindContract(HandleUserArticleDelete)(req, res);
    return res;
  };
  const int64_t draft = article(kMemberID, 0);
  http::Response res = del("member", draft, true);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(message(res), T("article_deleted_ok"));
  // Deleting keeps the row and sets its status to 9.
  EXPECT_EQ(column(draft, "status"), 9);
  res = del("member", article(kMemberID, 1), false);
  EXPECT_EQ(res.status, 302);
  EXPECT_EQ(res.headers.get("Location"), "/user/articles");
  EXPECT_EQ(del("member", article(kMemberID, 2), true).status, 400) << "published";
  EXPECT_EQ(del("member", article(kOtherID, 0), true).status, 404) << "another author's";
  // An id of 0 is a bad request, while another author's article is reported as not found.
  EXPECT_EQ(del("member", 0, true).status, 400);
  // The draft is already deleted, yet a visitor gets 401: the login is settled before the article.
  EXPECT_EQ(del("", draft, true).status, 401);
}

}  // namespace
}  // namespace vt::test
