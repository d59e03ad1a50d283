/*
 * Lets a test act as a signed-in member against the real handlers and a test database. member()
 * stores a user and returns the cookies that match it, as() turns these into a request, and call()
 * runs a handler on that request behind the member contract and returns the response. The add
 * helpers write rows straight to the tables, so a test can set up states without going through the
 * pages. SetUp has to run first: it installs the configuration and empties the tables that the
 * tests count.
 */
#pragma once
// The user-centre tests' site: the accounts fixture (templates, language packs, install schema,
// configuration) with members signed in by their cookies, their items, favourites and comments.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "accounts/accounts_fixture.h"
#include "core/config/config_store.h"
#include "core/refs/public_ref.h"
#include "core/session/login_token.h"
#include "platform/http/escape.h"
#include "support/request_context.h"

namespace vt::test {

// What as() needs to speak for a user: the cookies go into the request, and the id ties rows to
// their owner.
struct Member {
  int64_t id = 0;
  std::map<std::string, std::string> cookies;
};

class UserCenterTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    // A skip or a failed ASSERT in the base SetUp only leaves that function, so this one must stop
    // by itself before it touches the database.
    if (IsSkipped() || HasFatalFailure()) return;
    core::Config config;
    config.app.itemURLSecret = "vantrel_test_secret_for_user_centre_references_01";
    useConfig(config);
    // Lets tests count whole tables, as in three items after three inserts. Tables missing from
    // this list, such as vt_groups and vt_item_likes, are not emptied here, so counts on them
    // should name an id.
    for (const char* sql :
         {"DELETE FROM vt_items", "DELETE FROM vt_item_files", "DELETE FROM vt_item_comments",
          "DELETE FROM vt_item_favorites", "DELETE FROM vt_comment_likes", "DELETE FROM vt_comment_dislikes",
          "DELETE FROM vt_comment_like_guests", "DELETE FROM vt_comment_dislike_guests", "DELETE FROM vt_item_tags",
          "DELETE FROM vt_item_tag_rel", "DELETE FROM vt_item_screenshots", "DELETE FROM vt_item_download_rows",
          "DELETE FROM vt_item_archive_entries", "DELETE FROM vt_item_reports"}) {
      ASSERT_TRUE(db->UpdatePrepared(sql)) << sql;
    }
  }

  static int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

  // An active member of group 2 with a live login token.
  Member member(const std::string& username, int64_t groupID = 2) {
    // The token is built from the user name, so each name has its own. The table gets its digest
    // and an expiry an hour ahead, while the plain token goes into the cookie.
    const std::string token = "token-" + username + "-0123456789abcdef";
    auto id = db->InsertPrepared(
        "INSERT INTO vt_users (username, nickname, email, role, group_id, status, login_token, token_expire_at, "
        "created_at) VALUES (?, '', ?, 0, ?, 1, ?, ?, ?)",
        {username, username + "@example.test", groupID, core::tokenDigest(token), now() + 3600, now()});
    EXPECT_TRUE(id) << id.error().message;
    return {id.value_or(0), {{"vt_token", token}, {"vt_uid", std::to_string(id.value_or(0))}, {"vt_uname", username}}};
  }

  // An updatedAt of 0 stands for the current time. Tests that depend on the list's order pass
  // their own values.
  int64_t addItem(int64_t userID, const std::string& title, int64_t status, int64_t itemType = 1,
                  int64_t updatedAt = 0) {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_items (user_id, item_type, title, version, status, created_at, updated_at) "
        "VALUES (?, ?, ?, '1.0', ?, ?, ?)",
        {userID, itemType, title, status, now(), updatedAt ? updatedAt : now()});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  // An item id of 0 or less is stored as NULL, which is an upload bound to no item.
  int64_t addFile(int64_t userID, int64_t itemID, const std::string& kind, const std::string& status = "ready") {
    auto id = db->InsertPrepared(
        "INSERT INTO vt_item_files (item_id, user_id, kind, object_key, status) VALUES (?, ?, ?, ?, ?)",
        {itemID > 0 ? Value(itemID) : Value(), userID, kind, "2026/01/01/" + kind + std::to_string(now()), status});
    EXPECT_TRUE(id) << id.error().message;
    return id.value_or(0);
  }

  static std::string ref(int64_t id) {
    auto r = core::EncodePublicItemRef(id);
    EXPECT_TRUE(r);
    return r.value_or("");
  }

  // Joins the cookies into one header, such as "vt_token=...; vt_uid=7; vt_uname=alice". A body
  // without a content type is sent as a form; without a body neither is set.
  http::Request as(const Member& who, const std::string& method, const std::string& target,
                   const std::string& body = "", const std::string& contentType = "") {
    http::Request req = request(method, target);
    std::string header;
    for (const auto& [name, value] : who.cookies) header += (header.empty() ? "" : "; ") + name + "=" + value;
    if (!header.empty()) req.headers.set("Cookie", header);
    if (!body.empty()) {
      req.body = body;
      req.headers.set("Content-Type", contentType.empty() ? "application/x-www-form-urlencoded" : contentType);
    }
    return req;
  }

  // A handler behind a member route's contract; who is signed out and which methods a route
  // takes are tested through the route table (tests/app/accounts_routes_test.cpp).
  using Handler = core::RouteHandler;
  // The request is a copy, so attaching the context leaves the caller's request as it was. The
  // English binding stays in place until the handler has returned.
  static http::Response call(Handler handler, http::Request req) {
    core::LocaleBinding bound("en");
    attachContext(req, db::GetDB(), "en", core::GetConfig());
    http::Response res;
    behindContract(std::move(handler), core::RouteContract::member({.signedOut = core::loginRedirectBack()}))(req, res);
    return res;
  }

  // Looks the text up in English, the language call() renders in, so expected and shown wording
  // match.
  static std::string text(std::string_view key) {
    core::LocaleBinding bound("en");
    return core::T(key);
  }

  // Occurrences of a marker in a page, such as the rows of a list.
  static int occurrences(const std::string& body, std::string_view marker) {
    int n = 0;
    // Moves on by the marker's length, so matches do not overlap: "aa" is found twice in "aaaa".
    // The marker must not be empty, or the search would never advance.
    for (size_t at = body.find(marker); at != std::string::npos; at = body.find(marker, at + marker.size())) ++n;
    return n;
  }
};

}  // namespace vt::test
