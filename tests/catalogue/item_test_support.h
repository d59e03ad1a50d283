#pragma once
// The item-page tests' fixture: the seeded catalogue plus signed-in users, requests that carry
// their cookies and path values, and a clean slate of votes, comments, files and downloads.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "catalogue_fixture.h"
#include "core/config/config_store.h"
#include "core/i18n/translate.h"
#include "core/refs/public_ref.h"
#include "core/session/login_token.h"
#include "core/settings/site_settings.h"
#include "db/convert.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "services/archive_index/archive_index_queue.h"
#include "services/site_work/site_work.h"
#include "support/eventually.h"
#include "support/request_context.h"
#include "support/scoped_archive_index_queue.h"

namespace vt::test {

struct Visitor {
  int64_t id = 0;                              // 0 for a guest
  std::map<std::string, std::string> cookies;  // sent with every request
};

class ItemDatabaseTest : public CatalogueDatabaseTest {
 protected:
  void SetUp() override {
    CatalogueDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* sql : {
             "DELETE FROM vt_item_likes",
             "DELETE FROM vt_item_dislikes",
             "DELETE FROM vt_item_like_guests",
             "DELETE FROM vt_item_dislike_guests",
             "DELETE FROM vt_comment_likes",
             "DELETE FROM vt_comment_dislikes",
             "DELETE FROM vt_comment_like_guests",
             "DELETE FROM vt_comment_dislike_guests",
             "DELETE FROM vt_item_comments",
             "DELETE FROM vt_item_reports",
             "DELETE FROM vt_item_favorites",
             "DELETE FROM vt_download_logs",
             "DELETE FROM vt_orders",
             "DELETE FROM vt_item_download_rows",
             "DELETE FROM vt_item_files WHERE id >= 50",
             "DELETE FROM vt_config WHERE config_key LIKE 'download%' "
             "OR config_key LIKE 'r2%' OR config_key = 'comment_moderation'",
             "DELETE FROM vt_users WHERE id >= 10",
             "DELETE FROM vt_user_follows",
             "UPDATE vt_items SET like_count = 0, dislike_count = 0, download_count = 0, archive_file_id = NULL, "
             "download_url = NULL, access_mode = 0, video_file_id = NULL, replaces_item_id = NULL "
             "WHERE id IN (1, 2, 3, 5, 6)",
         }) {
      ASSERT_TRUE(db->UpdatePrepared(sql)) << sql;
    }
    work_ = std::make_unique<services::SiteWork>(db, core::GetConfig);
    siteWork = work_.get();
  }
  void TearDown() override {
    siteWork = nullptr;
    work_.reset();
    CatalogueDatabaseTest::TearDown();
  }

  // An active user with a live login token; role 1 is an administrator.
  Visitor signIn(const std::string& username, int64_t role = 0, std::string nickname = "") {
    const std::string token = "token-" + username + "-0123456789abcdef";
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    auto id = db->InsertPrepared(
        "INSERT INTO vt_users (username, nickname, email, role, group_id, status, login_token, token_expire_at, "
        "reg_time, created_at, updated_at) VALUES (?, ?, ?, ?, 2, 1, ?, ?, ?, ?, ?)",
        {username, nickname, username + "@example.test", role, core::tokenDigest(token), now + 3600, now, now, now});
    EXPECT_TRUE(id) << id.error().message;
    return {id.value_or(0), {{"vt_token", token}, {"vt_uid", std::to_string(id.value_or(0))}, {"vt_uname", username}}};
  }

  static Visitor guest(std::string key = "") {
    Visitor v;
    if (!key.empty()) v.cookies["vt_vote_vid"] = std::move(key);
    return v;
  }

  static http::Request request(const Visitor& who, std::string method, std::string target,
                               std::vector<std::pair<std::string, std::string>> pathValues = {},
                               std::string body = "") {
    http::Request req = getRequest(std::move(target));
    req.method = std::move(method);
    req.pathValues = std::move(pathValues);
    req.body = std::move(body);
    std::string header;
    for (const auto& [name, value] : who.cookies) header += (header.empty() ? "" : "; ") + name + "=" + value;
    if (!header.empty()) req.headers.set("Cookie", header);
    return req;
  }

  // A handler as its route serves it: one that takes its route context behind the contract layer
  // of a visitor route, or of a member JSON route when it needs a member. The methods, caps and
  // windows the route table declares are tested through the table.
  using Handler = core::RouteHandler;
  static http::Response call(Handler handler, http::Request req) {
    core::LocaleBinding bound("en");
    attachContext(req, db::GetDB(), "en", core::GetConfig(), siteWork);
    http::Response res;
    if (const auto* old = std::get_if<http::Handler>(&handler.target())) {
      (*old)(req, res);
      return res;
    }
    const bool member = handler.needsMember();
    behindContract(std::move(handler), member ? core::RouteContract::member() : core::RouteContract::visitor())(req,
                                                                                                                res);
    return res;
  }

  void setting(const std::string& key, const std::string& value) {
    ASSERT_TRUE(core::upsertSiteConfig(*db, key, value, "string", ""));
  }

  int64_t count(const std::string& sql, const db::SqlArgs& args = {}) {
    auto v = db->GetOnePrepared(sql, args);
    EXPECT_TRUE(v) << sql;
    return v ? db::toInt64(*v) : -1;
  }

  static std::string ref(int64_t id) {
    auto r = core::EncodePublicItemRef(id);
    EXPECT_TRUE(r);
    return r.value_or("");
  }

  // The message the current fallback locale gives a key, as the handlers answer it.
  static std::string text(std::string_view key) {
    core::LocaleBinding bound("en");
    return core::T(key);
  }

  // The running test's background work and outside-call places; the requests it builds carry it.
  static inline services::SiteWork* siteWork = nullptr;

 private:
  std::unique_ptr<services::SiteWork> work_;
};

// ItemDatabaseTest with the repository's templates and language packs, for handlers that render.
class ItemPagesTest : public ItemDatabaseTest {
 protected:
  void SetUp() override {
    if (sourceDir().empty()) GTEST_SKIP() << "VANTREL_SOURCE_DIR is not set";
    ItemDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    trees_.emplace();
    ASSERT_TRUE(trees_->load());
  }
  void TearDown() override {
    trees_.reset();
    ItemDatabaseTest::TearDown();
  }

 private:
  std::optional<RepoTrees> trees_;
};

// A file id no test of this process has used: the visitors' retry clock of failed archives is the
// process's, and remembers each id it saw, an earlier repetition's too.
inline int64_t unseenFileID() {
  static std::atomic<int64_t> next{100'000};
  return next++;
}

// Waits (bounded) until no indexing run of the file is queued or running.
inline void settleArchiveIndex(int64_t fileID) {
  ASSERT_TRUE(eventually([&] { return !services::archiveIndexInFlight(fileID); }));
}

// A member of a JSON reply such as "data.liked": text unquoted, other values as JSON; "<none>"
// when the body does not parse or lacks the member.
inline std::string jsonMember(const std::string& body, std::string_view path) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(body, ec);
  if (ec) return "<none>";
  const boost::json::value* at = &v;
  while (!path.empty()) {
    size_t dot = path.find('.');
    std::string key(path.substr(0, dot));
    path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    const auto* obj = at->if_object();
    if (!obj || !obj->contains(key)) return "<none>";
    at = &obj->at(key);
  }
  if (const auto* s = at->if_string()) return std::string(s->c_str());
  return boost::json::serialize(*at);
}

}  // namespace vt::test
