/*
 * SetUp builds on the account fixture, opens the upload store, empties the item tables and points
 * the configuration and the R2 cache at that store. A test then calls signIn, which hands the
 * login response to the browser, and postJSON, which returns the status with the parsed body.
 */
#pragma once
// A site with storage settings that reach the test store, signed-in members and the JSON
// replies of the upload endpoints.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "accounts_fixture.h"
#include "core/i18n/translate.h"
#include "core/session/login_session.h"
#include "services/storage/r2_settings.h"
#include "services/upload_store_support.h"

namespace vt::test {

struct JSONReply {
  int status = 0;
  boost::json::object body;
  // An empty body, as postJSON leaves for a reply that is not a JSON object, reads as no success
  // and an empty message; data() throws instead when its key is missing.
  bool success() const { return body.contains("success") && body.at("success").as_bool(); }
  std::string message() const {
    return body.contains("message") ? std::string(body.at("message").as_string()) : std::string();
  }
  const boost::json::object& data() const { return body.at("data").as_object(); }
};

class UploadTest : public AccountsTest {
 protected:
  void SetUp() override {
    AccountsTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it is checked
    // again before db is used.
    if (IsSkipped() || HasFatalFailure()) return;
    store = UploadStore::open();
    if (!store) GTEST_SKIP() << "VANTREL_TEST_S3_* not set (scripts/services/s3.sh start DIR PORT BUCKET)";
    for (const char* sql :
         {"DELETE FROM vt_item_files", "DELETE FROM vt_items", "DELETE FROM vt_item_screenshots",
          "DELETE FROM vt_item_download_rows", "DELETE FROM vt_item_archive_entries", "DELETE FROM vt_item_categories",
          "DELETE FROM vt_item_databases", "DELETE FROM vt_item_tags", "DELETE FROM vt_storage_leftovers",
          "DROP TRIGGER IF EXISTS vt_test_refuse"}) {
      ASSERT_TRUE(db->UpdatePrepared(sql)) << sql;
    }
    useStorage(store->settings());
  }

  void useStorage(const core::R2Config& r2) {
    core::Config config;
    config.r2 = r2;
    config.app.itemURLSecret = "vantrel_test_secret_for_public_item_references_0001";
    useConfig(config);
    // The merge reads core::GetConfig(), so useConfig has to run first.
    services::SyncR2RuntimeCache(services::mergeR2FromDBAndConfig(*db, core::GetConfig().get()));
  }

  // Signs the browser in as a new member; its id.
  int64_t signIn(const std::string& username) {
    // A new browser drops the previous member's cookies.
    browser = Browser();
    const int64_t id = addUser(username, "Whatever-1");
    http::Response res;
    http::Request req = request("GET", "/");
    EXPECT_TRUE(core::performLoginSession(req, res, *db::GetDB(), core::GetConfig().get(), id, username, false));
    browser.take(res);
    return id;
  }

  template <class Handler>
  JSONReply postJSON(Handler handler, const std::string& path, const std::string& json) {
    http::Request req = request("POST", path);
    req.body = json;
    req.headers.set("Content-Type", "application/json");
    http::Response res = send(handler, req);
    JSONReply out{res.status, {}};
    boost::system::error_code ec;
    auto v = boost::json::parse(res.body, ec);
    if (!ec && v.is_object()) out.body = v.as_object();
    return out;
  }

  static std::string text(std::string_view key) {
    // The binding ends with the call, so the test's own locale is untouched.
    core::LocaleBinding en("en");
    return core::T(key);
  }

  std::optional<UploadStore> store;
};

}  // namespace vt::test
