#pragma once
// The catalogue suite database with more rows of a suite's own on top of the shared catalogue,
// for the tag, search and QR tests.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <span>
#include <string>

#include "catalogue_fixture.h"
#include "platform/http/response.h"

namespace vt::test {

template <const std::span<const char* const>* Extra>
class ExtendedCatalogueTest : public CatalogueDatabaseTest {
 protected:
  static void SetUpTestSuite() {
    CatalogueDatabaseTest::SetUpTestSuite();
    if (!suiteConfig_) return;
    auto handle = db::OpenMySQL(*suiteConfig_);
    if (!handle) {
      suiteError_ = handle.error().message;
      suiteConfig_.reset();
      return;
    }
    for (const char* sql : *Extra) {
      if (auto r = (*handle)->UpdatePrepared(sql); !r) {
        suiteError_ = std::string(sql).substr(0, 60) + ": " + r.error().message;
        suiteConfig_.reset();
        break;
      }
    }
    (void)(*handle)->Close();
  }
};

// The body of a JSON reply.
inline boost::json::value replyJSON(const http::Response& res) {
  boost::system::error_code ec;
  boost::json::value v = boost::json::parse(res.body, ec);
  EXPECT_FALSE(ec) << res.body;
  return v;
}

}  // namespace vt::test
