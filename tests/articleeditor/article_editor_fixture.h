/*
 * Gives the article editor tests a common starting state and the means to call handlers. SetUp
 * clears articles, tags and file-host settings, then starts a fake host whose address and key go
 * into vt_config, so handlers reach it through their ordinary settings. Tests build requests with
 * as() or json(), read replies through body(), message(), data() and text(), and check stored rows
 * with scalar().
 */
#pragma once
// The install schema with an administrator and two members, a local file host set in the site
// settings, and requests as a member's browser sends them.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>

#include "admin/admin_fixture.h"
#include "core/config/config_store.h"
#include "core/settings/site_settings.h"
#include "support/fake_drelmo_server.h"
#include "support/request_context.h"

namespace vt::test {

class ArticleEditorTest : public AdminTest {
 protected:
  // as() writes this id into its cookie as the literal 3, so both change together.
  static constexpr int64_t kOtherID = 3;

  void SetUp() override {
    AdminTest::SetUp();
    // A fatal failure or skip in the base SetUp only leaves that function, so it is checked here
    // before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Both grants are deleted before they are inserted, so the pair exists once whatever was there
    // before.
    for (const char* sql : {"DELETE FROM vt_articles", "DELETE FROM vt_article_tag_rel", "DELETE FROM vt_tags",
                            "DELETE FROM vt_config WHERE config_key LIKE 'drelmo_%'",
                            "DELETE FROM vt_group_permissions WHERE group_id = 2 AND permission_id IN (3, 4)",
                            "INSERT INTO vt_group_permissions (group_id, permission_id) VALUES (2, 3), (2, 4)"}) {
      exec(sql);
    }
    addUser(kOtherID, "other", 0);
    host = std::make_unique<FakeDrelmoServer>();
    // The stored address ends in a slash, which must be dropped before a path is appended to it.
    setting("drelmo_api_base", host->baseURL() + "/");
    setting("drelmo_api_key", host->apiKey());
  }
  void TearDown() override {
    host.reset();
    AdminTest::TearDown();
  }

  void setting(const std::string& key, const std::string& value) {
    ASSERT_TRUE(core::upsertSiteConfig(*db, key, value, "string", ""));
  }

  static http::Request as(const std::string& user, const std::string& method, const std::string& target,
                          const std::string& form = "") {
    http::Request req = request(method, target, user == "other" ? "" : user, form);
    if (user == "other") req.headers.set("Cookie", "vt_uid=3; vt_uname=other; vt_token=token-other");
    attachContext(req, db::GetDB(), "en", core::GetConfig(), siteWork);
    return req;
  }
  static http::Request json(const std::string& user, const std::string& target, const boost::json::object& body) {
    http::Request req = as(user, "POST", target);
    req.body = boost::json::serialize(body);
    req.headers.set("Content-Type", "application/json");
    return req;
  }

  // Anything but a JSON object gives an empty one, so message() and text() answer "" and the
  // test's comparison fails instead of the parser.
  static boost::json::object body(const http::Response& res) {
    boost::system::error_code ec;
    auto v = boost::json::parse(res.body, ec);
    return !ec && v.is_object() ? v.as_object() : boost::json::object{};
  }
  static std::string message(const http::Response& res) {
    auto b = body(res);
    return b.contains("message") && b["message"].is_string() ? std::string(b["message"].as_string()) : "";
  }
  static boost::json::object data(const http::Response& res) {
    auto b = body(res);
    return b.contains("data") && b["data"].is_object() ? b["data"].as_object() : boost::json::object{};
  }
  static std::string text(const boost::json::object& o, const char* key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : "";
  }

  int64_t scalar(const std::string& sql, const db::SqlArgs& args = {}) {
    auto v = db->GetOnePrepared(sql, args);
    EXPECT_TRUE(v) << sql;
    // -1 keeps a failed query from passing as a count of 0.
    return v ? db::toInt64(*v) : -1;
  }

  // A ready file-host row of the user, free unless bound to an article.
  int64_t hostFile(int64_t userID, const std::string& kind, const std::string& name, int64_t articleID = 0,
                   const std::string& status = "ready") {
    // The fixed values come back in the panel rows: 'slug' as /directlink/slug, etag '9' as id=9
    // in the thumbnail address, and size 10 as "10 B".
    auto id = db->InsertPrepared(
        "INSERT INTO vt_item_files (article_id, user_id, kind, storage, bucket, object_key, original_filename, etag, "
        "size_bytes, content_type, status) VALUES (?, ?, ?, 'drelmo', 'slug', 'https://host/dl', ?, '9', 10, '', ?)",
        {articleID > 0 ? Value(articleID) : Value(), userID, kind, name, status});
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }

  std::unique_ptr<FakeDrelmoServer> host;
};

}  // namespace vt::test
