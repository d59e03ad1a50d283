/*
 * Sends requests to the handlers for article votes, comment votes, favourites and comments, then
 * checks both the JSON answer and the rows left in the database. Tests add their own articles to
 * tables the fixture has emptied, and mostly go through small helpers that build a visitor's
 * request and hand it to the fixture's call(), which attaches the request context and the route
 * contract. Failures are provoked by renaming a table away for the length of a request; it has to
 * be renamed back, because the next test's set-up deletes from it by name.
 */
#include <gtest/gtest.h>

#include "article_fixture.h"
#include "articles/article_comments.h"
#include "articles/article_favorites.h"
#include "articles/article_votes.h"
#include "core/session_fixture.h"

namespace vt::articles {

using namespace vt::db;
using namespace vt::core;

namespace {

using test::contains;

// The member is a dotted path into the JSON body, and its value comes back as text, so numbers and
// booleans are compared with strings such as "1" and "true".
std::string reply(const http::Response& res, std::string_view member) { return test::jsonMember(res.body, member); }

// The helpers use filler paths such as /api/article/x/like. What names the article or comment is
// the ref and comment_id passed beside the path, or the JSON body for favourites.
class ArticleActions : public test::ArticleDatabaseTest {
 protected:
  http::Response vote(Handler handler, const test::Visitor& who, int64_t id) {
    return call(handler, request(who, "POST", "/api/article/x/like", {{"ref", aref(id)}}));
  }
  http::Response commentVote(Handler handler, const test::Visitor& who, int64_t id, int64_t commentID) {
    return call(handler, request(who, "POST", "/api/article/x/comment/y/like",
                                 {{"ref", aref(id)}, {"comment_id", std::to_string(commentID)}}));
  }
  // Takes the body as raw text rather than an article id, so that tests can also send broken JSON,
  // wrong types or two conflicting ways of naming the article.
  http::Response favorite(const test::Visitor& who, std::string body) {
    return call(HandleAPIArticleFavorite, request(who, "POST", "/api/article/favorite", {}, std::move(body)));
  }
  // The reference is a string, not an id, because an article can be addressed by its encoded
  // reference or by its plain number.
  http::Response comment(const test::Visitor& who, const std::string& ref, std::string body) {
    return call(HandleAPIArticleCommentPost,
                request(who, "POST", "/api/article/x/comment", {{"ref", ref}}, std::move(body)));
  }
  int64_t favorites(int64_t userID) {
    return count("SELECT COUNT(*) FROM vt_article_favorites WHERE user_id = ?", {userID});
  }
};

// Likes and dislikes exclude each other. The three requests take the like and dislike counts from
// 1 and 0, to 0 and 1, to 0 and 0.
TEST_F(ArticleActions, MemberVotesTwiceSwitchAndUndo) {
  int64_t id = addArticle({});
  test::Visitor user = signIn("voter");
  auto r = vote(HandleAPIArticleLike, user, id);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(reply(r, "data.liked"), "true");
  EXPECT_EQ(reply(r, "data.like_count"), "1");
  EXPECT_EQ(reply(r, "data.article_id"), std::to_string(id));
  EXPECT_TRUE(r.headers.values("Set-Cookie").empty()) << "a member gets no guest key";

  r = vote(HandleAPIArticleDislike, user, id);  // the dislike replaces the like in one request
  EXPECT_EQ(reply(r, "data.liked"), "false");
  EXPECT_EQ(reply(r, "data.disliked"), "true");
  EXPECT_EQ(reply(r, "data.like_count"), "0");
  EXPECT_EQ(reply(r, "data.dislike_count"), "1");

  r = vote(HandleAPIArticleDislike, user, id);  // the same vote again withdraws it
  EXPECT_EQ(reply(r, "data.disliked"), "false");
  EXPECT_EQ(reply(r, "data.dislike_count"), "0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_article_dislikes"), 0);
  // Reads the counts stored on the article row, which are kept apart from the vote rows and could
  // drift from them even when the reply looks right.
  EXPECT_EQ(count("SELECT like_count + dislike_count FROM vt_articles WHERE id = ?", {id}), 0);
}

// A guest's first vote answers with a vt_vote_vid cookie whose value is the anon_key of the stored
// vote. Sending that key back finds the earlier vote, and no second cookie is set.
TEST_F(ArticleActions, GuestsVoteUnderTheirKey) {
  int64_t id = addArticle({});
  auto r = vote(HandleAPIArticleLike, guest(), id);
  ASSERT_EQ(r.status, 200) << r.body;
  auto cookies = test::setCookies(r);
  ASSERT_TRUE(cookies.contains("vt_vote_vid"));
  const std::string key = cookies["vt_vote_vid"].value;
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_article_like_guests WHERE anon_key = ? AND article_id = ?", {key, id}), 1);

  r = vote(HandleAPIArticleLike, guest(key), id);  // twice by the same guest withdraws it
  EXPECT_EQ(reply(r, "data.liked"), "false");
  EXPECT_EQ(reply(r, "data.like_count"), "0");
  EXPECT_TRUE(r.headers.values("Set-Cookie").empty());
}

// Status 2, the fixture's default, is the published one. Every other status tried here gets 404
// for a vote, a favourite and a comment, just as if the article did not exist.
TEST_F(ArticleActions, OnlyPublishedArticlesTakeVotesFavouritesAndComments) {
  test::Visitor user = signIn("late");
  for (int64_t status : {0, 1, 3, 4, 9}) {
    SCOPED_TRACE(status);
    int64_t id = addArticle({.status = status});
    auto r = vote(HandleAPIArticleLike, user, id);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(reply(r, "message"), text("article_not_found"));
    EXPECT_EQ(favorite(user, R"({"article_id": )" + std::to_string(id) + "}").status, 404);
    // commentBody stores a captcha under this key and answers it correctly, so the 404 comes from
    // the article's status; a wrong captcha would give 400.
    EXPECT_EQ(comment(user, aref(id), commentBody("hello", "k-late-" + std::to_string(status))).status, 404);
    // The action is matched without regard to case or surrounding blanks, so " REMOVE " counts as
    // a removal. There is no favourite to remove here, and the answer is still 200 with favorited
    // false.
    r = favorite(user, R"({"article_id": )" + std::to_string(id) + R"(, "action": " REMOVE "})");
    EXPECT_EQ(r.status, 200) << "removing needs no published article";
    EXPECT_EQ(reply(r, "data.favorited"), "false");
  }
  EXPECT_EQ(call(HandleAPIArticleLike, request(user, "POST", "/x", {{"ref", "0"}})).status, 404);
}

// Handlers take the database and the user from the request's context only: without one they
// answer an error, although the process has a database and the cookies are a member's.
TEST_F(ArticleActions, WithoutARequestContextNothingIsReadOrWritten) {
  // The article is published and the user signed in, so the only thing these requests lack is the
  // context that call() would attach.
  int64_t id = addArticle({});
  test::Visitor user = signIn("bare");
  struct Case {
    const char* what;
    Handler handler;
    http::Request req;
  };
  Case cases[] = {
      {"like", HandleAPIArticleLike, request(user, "POST", "/api/l", {{"ref", aref(id)}})},
      {"favourite", HandleAPIArticleFavorite,
       request(user, "POST", "/api/f", {}, "{\"article_id\":" + std::to_string(id) + "}")},
      {"comment", HandleAPIArticleCommentPost,
       request(user, "POST", "/api/c", {{"ref", aref(id)}}, commentBody("hello", "bare-key"))},
  };
  for (Case& c : cases) {
    // This repeats what call() does, locale and contract included, but leaves out attachContext.
    // Using call() here would supply the database and defeat the test.
    LocaleBinding bound("en");
    http::Response res;
    const bool member = c.handler.needsMember();
    test::behindContract(c.handler, member ? core::RouteContract::member() : core::RouteContract::visitor())(c.req,
                                                                                                             res);
    EXPECT_EQ(res.status, 500) << c.what;
  }
  // A 500 alone does not show that nothing was written, so the like count, the favourites and the
  // comments are each checked as well.
  EXPECT_EQ(count("SELECT like_count FROM vt_articles WHERE id = ?", {id}), 0);
  EXPECT_EQ(favorites(user.id), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_article_comments"), 0);
}

// The behaviour score moves with the votes but does not drop below zero. From 0, a dislike leaves
// it at 0, withdrawing that dislike adds one and gives 1, and a like then gives 2. A dislike and
// its withdrawal therefore do not cancel out when the score starts at zero.
TEST_F(ArticleActions, CommentVotesMoveCountsAndScore) {
  int64_t id = addArticle({});
  int64_t other = addArticle({.title = "Other"});
  int64_t c = addComment(id, author.id, 1);
  test::Visitor user = signIn("scorer");

  auto r = commentVote(HandleAPIArticleCommentDislike, user, id, c);  // score 0 stays 0
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(reply(r, "data.dislike_count"), "1");
  EXPECT_EQ(reply(r, "data.behavior_score"), "0");
  r = commentVote(HandleAPIArticleCommentDislike, user, id, c);  // withdrawing it raises the score to 1
  EXPECT_EQ(reply(r, "data.dislike_count"), "0");
  EXPECT_EQ(reply(r, "data.behavior_score"), "1");
  r = commentVote(HandleAPIArticleCommentLike, user, id, c);
  EXPECT_EQ(reply(r, "data.like_count"), "1");
  EXPECT_EQ(reply(r, "data.behavior_score"), "2");
  EXPECT_EQ(reply(r, "data.comment_id"), std::to_string(c));

  // Three pairs that must not take a vote: a visible comment under the wrong article, a comment
  // with status 2 under the right one, and a comment id that does not exist. All get the same 404
  // and message, so the answer does not tell which was the case.
  int64_t held = addComment(id, author.id, 2);
  for (auto [article, commentID] : {std::pair{other, c}, std::pair{id, held}, std::pair{id, int64_t{999999}}}) {
    r = commentVote(HandleAPIArticleCommentLike, user, article, commentID);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(reply(r, "message"), text("error_invalid_request"));
  }
}

TEST_F(ArticleActions, FailedStatementsAreReported) {
  int64_t id = addArticle({});
  test::Visitor user = signIn("unlucky");
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_article_likes TO vt_article_likes_away"));
  auto r = vote(HandleAPIArticleLike, user, id);
  // The table is put back before the reply is judged, so a failed check cannot leave it missing
  // for later tests.
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_article_likes_away TO vt_article_likes"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(reply(r, "success"), "false");
  // The vote row could not be written, so the count on the article must not have moved either.
  EXPECT_EQ(count("SELECT like_count FROM vt_articles WHERE id = ?", {id}), 0);

  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_article_favorites TO vt_article_favorites_away"));
  r = favorite(user, R"({"article_id": )" + std::to_string(id) + "}");
  // Sent while the favourites table is still away, so the toggle and the bulk removal both meet
  // the same failure.
  auto removal = call(HandleAPIUserArticleFavoritesRemove, request(user, "POST", "/r", {}, R"({"article_ids": [1]})"));
  ASSERT_TRUE(db->UpdatePrepared("RENAME TABLE vt_article_favorites_away TO vt_article_favorites"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(removal.status, 500);
}

// A failed read of the article's or the comment's status is an error, never "no such article".
TEST_F(ArticleActions, AFailedStatusReadIsNotAMissingArticle) {
  int64_t id = addArticle({});
  // The comment has status 1, the one that takes votes, so a vote on it can fail only because its
  // table is away.
  auto commentID = db->InsertPrepared(
      "INSERT INTO vt_article_comments (article_id, user_id, content, status) VALUES (?, 1, 'c', 1)", {id});
  ASSERT_TRUE(commentID) << commentID.error().message;
  test::Visitor user = signIn("status-reader");
  // Takes the request as a callable so that it is sent between the two renames; a ready response
  // would have been fetched while the table was still there. It uses EXPECT because a googletest
  // ASSERT returns without a value, which a lambda returning a response does not allow.
  const auto withoutTable = [&](const std::string& table, auto send) {
    EXPECT_TRUE(db->UpdatePrepared("RENAME TABLE " + table + " TO " + table + "_away"));
    http::Response res = send();
    EXPECT_TRUE(db->UpdatePrepared("RENAME TABLE " + table + "_away TO " + table));
    return res;
  };
  // Elements of a braced list are evaluated from left to right, so each table is back in place
  // before the next one is renamed.
  const http::Response answers[] = {
      withoutTable("vt_articles", [&] { return vote(HandleAPIArticleLike, guest(std::string(20, 's')), id); }),
      withoutTable("vt_articles", [&] { return comment(user, aref(id), commentBody("hello", "status-key")); }),
      withoutTable("vt_articles", [&] { return favorite(user, R"({"article_id": )" + std::to_string(id) + "}"); }),
      withoutTable("vt_article_comments",
                   [&] { return commentVote(HandleAPIArticleCommentLike, user, id, *commentID); }),
  };
  for (const http::Response& res : answers) {
    EXPECT_EQ(res.status, 500) << res.body;
    EXPECT_EQ(reply(res, "success"), "false");
  }
  EXPECT_EQ(count("SELECT like_count FROM vt_articles WHERE id = ?", {id}), 0);
  EXPECT_EQ(favorites(user.id), 0);
}

TEST_F(ArticleActions, FavouriteTogglesAndTheReferenceDecides) {
  int64_t id = addArticle({});
  int64_t other = addArticle({.title = "Other"});
  test::Visitor user = signIn("fan");
  // The body names two articles, one by reference and the other by number. The reference wins, so
  // the answer carries id and not other.
  auto r = favorite(user, R"({"article_ref": ")" + aref(id) + R"(", "article_id": )" + std::to_string(other) + "}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(reply(r, "data.favorited"), "true");
  EXPECT_EQ(reply(r, "data.article_id"), std::to_string(id));
  r = favorite(user, R"({"article_id": )" + std::to_string(id) + R"(, "action": "add"})");  // any other action toggles
  EXPECT_EQ(reply(r, "data.favorited"), "false");
  EXPECT_EQ(favorites(user.id), 0);

  // A guest gets 401. A member gets 400 for broken JSON, an id of zero, a reference that cannot be
  // decoded, and an id sent as a string, which is not converted to a number.
  struct Case {
    test::Visitor who;
    std::string body;
    int status;
  } refusals[] = {
      {guest(), R"({"article_id": 1})", 401}, {user, "{", 400},
      {user, R"({"article_id": 0})", 400},    {user, R"({"article_ref": "nonsense"})", 400},
      {user, R"({"article_id": "7"})", 400},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.body.substr(0, 30));
    EXPECT_EQ(favorite(c.who, c.body).status, c.status);
  }
}

TEST_F(ArticleActions, RemovalCountsWhatWasReallyRemoved) {
  int64_t a = addArticle({});
  // Status 4 is not published, yet a favourite of such an article must still be removable.
  int64_t b = addArticle({.status = 4});
  test::Visitor user = signIn("cleaner");
  test::Visitor other = signIn("keeper");
  // The rows are inserted directly because the favourite handler answers 404 for an article with
  // status 4.
  for (auto [who, article] : {std::pair{user.id, a}, std::pair{user.id, b}, std::pair{other.id, a}}) {
    ASSERT_TRUE(db->InsertPrepared(
        "INSERT INTO vt_article_favorites (user_id, article_id, created_at) VALUES (?, ?, 1)", {who, article}));
  }
  auto remove = [&](const test::Visitor& who, std::string body) {
    return call(HandleAPIUserArticleFavoritesRemove, request(who, "POST", "/r", {}, std::move(body)));
  };
  // Only b matches a favourite of this user. The ids 0, -3 and 424242 are neither an error nor
  // counted, so removed is 1 and the favourite of a remains.
  auto r = remove(user, R"({"article_ids": [)" + std::to_string(b) + ", 0, -3, 424242]}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(reply(r, "data.removed"), "1");
  EXPECT_EQ(favorites(user.id), 1);
  EXPECT_EQ(favorites(other.id), 1) << "another member's favourites stay";

  EXPECT_EQ(remove(guest(), R"({"article_ids": [1]})").status, 401);
  // Ids must come as a list of numbers with at least one entry: a missing list, an empty one and
  // quoted ids are refused, and so is a body of 8193 blanks.
  for (std::string bad : {std::string("{"), std::string(R"({"article_ids": []})"),
                          std::string(R"({"article_ids": ["1"]})"), std::string(R"({})"), std::string(8193, ' ')}) {
    EXPECT_EQ(remove(user, bad).status, 400) << bad.substr(0, 20);
  }
}

TEST_F(ArticleActions, CommentsCheckCaptchaLengthAndModeration) {
  int64_t id = addArticle({});
  test::Visitor user = signIn("commenter");
  // Tags are stripped and the outer blanks trimmed before storing, so this text is kept as "Nice
  // read".
  auto r = comment(user, aref(id), commentBody("  <b>Nice</b> read  ", "k-a1"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(reply(r, "data.status"), "1");
  EXPECT_EQ(reply(r, "data.message"), text("comment_posted_visible"));
  auto row = db->GetRowPrepared("SELECT content, status, user_id, like_count, behavior_score FROM vt_article_comments");
  // The result has two layers: the outer one tells whether the query worked, the inner one whether
  // it found a row.
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(toString((**row)["content"]), "Nice read");
  EXPECT_EQ(toInt64((**row)["user_id"]), user.id);

  // With moderation on, a new comment is stored with status 2 and its author is told it is
  // pending; with it off, the status is 1 and the comment is visible at once.
  setting("comment_moderation", "1");
  r = comment(user, std::to_string(id), commentBody("held back", "k-a2"));  // a legacy numeric address works too
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(reply(r, "data.status"), "2");
  EXPECT_EQ(reply(r, "data.message"), text("comment_posted_pending"));
  EXPECT_EQ(count("SELECT status FROM vt_article_comments WHERE content = 'held back'"), 2);
  setting("comment_moderation", "0");

  // Clears the earlier comments so that the two length counts below see only the next two.
  ASSERT_TRUE(db->UpdatePrepared("DELETE FROM vt_article_comments"));
  // The last character takes three bytes in UTF-8, so the text has 8002. Cutting at 8000 would
  // split it, and dropping it whole leaves 7999, while 9000 one-byte letters are cut to exactly
  // 8000. LENGTH counts bytes, not characters.
  std::string multi = std::string(7999, 'x') + "界";  // the character straddling 8,000 bytes is dropped whole
  ASSERT_EQ(comment(user, aref(id), commentBody(std::string(9000, 'y'), "k-a3")).status, 200);
  ASSERT_EQ(comment(user, aref(id), commentBody(multi, "k-a4")).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_article_comments WHERE LENGTH(content) = 8000"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vt_article_comments WHERE LENGTH(content) = 7999"), 1);

  // The captcha is checked before the text, so a body wrong in both ways reports the captcha. A
  // script element goes together with its content, which leaves nothing to post and gives the
  // empty-body message.
  struct Case {
    const char* name;
    test::Visitor who;
    std::string body;
    int status;
    std::string message;
  } cases[] = {
      {"guest", guest(), commentBody("x", "k-r1"), 401, text("please_login")},
      {"bad json", user, "{", 400, text("error_invalid_request")},
      {"too long", user, std::string(16385, ' '), 400, text("error_invalid_request")},
      {"wrong captcha before the empty text", user, commentBody("", "k-r2", false), 400, text("error_captcha_invalid")},
      {"only a script", user, commentBody("<script>alert(1)</script>", "k-r3"), 400, text("comment_body_empty")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    r = comment(c.who, aref(id), c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(reply(r, "message"), c.message);
  }
}

}  // namespace
}  // namespace vt::articles
