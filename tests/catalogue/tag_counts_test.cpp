#include "catalogue/tag_counts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/config/config_store.h"
#include "db/database.h"
#include "services/tags/published_tag_counts.h"
#include "support/request_context.h"
#include "tag_seed_fixture.h"

namespace vt::catalogue {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// On top of the shared catalogue (item 1 tagged go and alpha, item 2 "web dev"): item 1 lists go
// twice, published item 3 carries go too, pending item 4 and the offline item 200 carry "only
// hidden", and a tag key holding LIKE and quote characters.
constexpr const char* kTagCountSeed[] = {
    "INSERT INTO vt_items (id, user_id, title, status, published_at) VALUES (200,1,'Offline',3,10)",
    "INSERT INTO vt_item_tags (item_id, tag, tag_key) VALUES (1,'GO','go'),(3,'Go','go'),"
    "(4,'Only Hidden','only hidden'),(200,'Only Hidden','only hidden'),(3,'O''K_x','o''k_x')",
};
constexpr std::span<const char* const> kTagCountExtra{kTagCountSeed};

class CatalogueTagCounts : public test::ExtendedCatalogueTest<&kTagCountExtra> {
 protected:
  struct Entry {
    std::string key, label;
    int64_t count;
    bool operator==(const Entry&) const = default;
  };

  static std::vector<Entry> entries(const boost::json::value& reply) {
    std::vector<Entry> out;
    for (const auto& item : reply.at("data").at("items").as_array()) {
      out.push_back({std::string(item.at("key").as_string()), std::string(item.at("label").as_string()),
                     item.at("count").as_int64()});
    }
    return out;
  }

  http::Response get(const std::string& query) {
    http::Request req = test::getRequest("/api/tags/published-counts?" + query);
    test::attachContext(req, GetDB(), "en", GetConfig());
    http::Response res;
    test::behindContract(HandleAPITagsPublishedCounts, core::RouteContract::visitor())(req, res);
    return res;
  }

  http::Response post(const std::string& query, std::string body,
                      std::string contentType = "application/x-www-form-urlencoded") {
    http::Request req = test::getRequest("/api/tags/published-counts?" + query);
    req.method = "POST";
    req.headers.set("Content-Type", std::move(contentType));
    req.body = std::move(body);
    test::attachContext(req, GetDB(), "en", GetConfig());
    http::Response res;
    test::behindContract(HandleAPITagsPublishedCountsPosted, core::RouteContract::visitor())(req, res);
    return res;
  }
};

TEST_F(CatalogueTagCounts, CountsDistinctPublishedItemsPerKey) {
  auto counts = publishedDistinctItemCountByTagKeys(
                    *db, {" go ", "go", "", "  ", "alpha", "only hidden", "o'k_x", "o'kax", "nosuch"})
                    .value();
  EXPECT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts["go"], 2);  // items 1 (listed twice) and 3
  EXPECT_EQ(counts["alpha"], 1);
  EXPECT_EQ(counts["o'k_x"], 1);
  EXPECT_FALSE(counts.contains("only hidden"));  // pending and offline items only
  EXPECT_FALSE(counts.contains("nosuch"));

  EXPECT_TRUE(publishedDistinctItemCountByTagKeys(*db, {"", " "}).value().empty());
}

TEST_F(CatalogueTagCounts, AnswersEachRequestedTagInOrder) {
  struct Case {
    std::string query;
    std::vector<Entry> want;
  } cases[] = {
      // Letter case and inner spaces fold into the first-written tag.
      {"tags=Only%20%20Hidden,GO,go,only%20hidden", {{"only hidden", "Only Hidden", 0}, {"go", "GO", 2}}},
      // Full-width commas separate too; the LIKE characters are plain text.
      {"tags=alpha%EF%BC%8CO'K_x%EF%BC%8Cweb%20dev",
       {{"alpha", "alpha", 1}, {"o'k_x", "O'K_x", 1}, {"web dev", "web dev", 1}}},
      // Hostile text is only ever a bound value.
      {"tags=go')%20OR%201=1%20--", {{"go') or 1=1 --", "go') OR 1=1 --", 0}}},
      {"tags=", {}},
      {"tags=%20,%20,", {}},
      {"", {}},
      // Refused lists: a tag over 32 characters, a refused character.
      {"tags=go," + std::string(33, 'x'), {}},
      {"tags=go,a%3Cb", {}},
      {"tags=go,50%25", {}},
  };
  for (const Case& c : cases) {
    http::Response res = get(c.query);
    ASSERT_EQ(res.status, 200) << c.query;
    EXPECT_EQ(res.headers.get("Content-Type"), "application/json; charset=utf-8");
    boost::json::value reply = test::replyJSON(res);
    EXPECT_TRUE(reply.at("success").as_bool()) << c.query;
    EXPECT_EQ(entries(reply), c.want) << c.query;
  }
}

TEST_F(CatalogueTagCounts, AtMostTwentyTags) {
  std::string twenty, twentyOne;
  for (int n = 1; n <= 21; ++n) {
    std::string tag = "t" + std::to_string(n);
    if (n <= 20) twenty += (twenty.empty() ? "" : ",") + tag;
    twentyOne += (twentyOne.empty() ? "" : ",") + tag;
  }
  EXPECT_EQ(entries(test::replyJSON(get("tags=" + twenty))).size(), 20u);
  EXPECT_TRUE(entries(test::replyJSON(get("tags=" + twentyOne))).empty());
}

TEST_F(CatalogueTagCounts, PostFormTakesThePlaceOfTheQuery) {
  EXPECT_EQ(entries(test::replyJSON(post("tags=alpha", "tags=go"))), (std::vector<Entry>{{"go", "go", 2}}));
  // A blank or missing form value leaves the query's.
  EXPECT_EQ(entries(test::replyJSON(post("tags=alpha", "tags=%20%20"))), (std::vector<Entry>{{"alpha", "alpha", 1}}));
  EXPECT_EQ(entries(test::replyJSON(post("tags=alpha", "other=1"))), (std::vector<Entry>{{"alpha", "alpha", 1}}));
  EXPECT_EQ(entries(test::replyJSON(post("tags=alpha", "tags=go", "multipart/form-data; boundary=x"))),
            (std::vector<Entry>{{"alpha", "alpha", 1}}));
}

// The methods the routes take are the table's (tests/app/catalogue_routes_test.cpp).
TEST_F(CatalogueTagCounts, RefusesUnparsableForms) {
  for (auto [query, body] : std::vector<std::pair<std::string, std::string>>{
           {"", "tags=%zz"}, {"", "tags=go;x=1"}, {"tags=%G0", "tags=go"}}) {
    http::Response res = post(query, body);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "{\"data\":{\"message\":\"form\"},\"success\":false}\n") << body;
  }
}

// A route served without its database (never so in a running site) answers a JSON failure, not
// counts of zero.
TEST_F(CatalogueTagCounts, AFailureWithoutDatabase) {
  db.reset();
  ASSERT_TRUE(CloseDB());
  http::Response res = get("tags=go,alpha");
  EXPECT_EQ(res.status, 500);
  EXPECT_FALSE(test::replyJSON(res).at("success").as_bool());
}

}  // namespace
}  // namespace vt::catalogue
