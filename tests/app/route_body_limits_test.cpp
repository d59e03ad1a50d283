#include <gtest/gtest.h>

#include "app/routes.h"
#include "articleeditor/drelmo_relay.h"
#include "platform/http/router.h"
#include "sitesettings/favicon_admin.h"
#include "sitesettings/logo_upload.h"

namespace vt {

using namespace articleeditor;
using namespace sitesettings;

namespace {

// The server reads no more of a body than its route admits: the upload screens and the file-host
// relay's chunks admit their files with room for their own refusal, every other route the default
// cap. A large body of a route for members or administrators is read only once the caller is
// admitted on the header alone.
TEST(RouteBodyLimits, UploadRoutesNameTheirCapsOthersKeepTheDefault) {
  http::Router router;
  ASSERT_TRUE(RegisterRoutes(router, "."));
  ASSERT_TRUE(registerInstallRoutes(router));
  struct Case {
    const char* method;
    const char* path;
    uint64_t limit;
    bool askFirst;
  };
  const Case cases[] = {
      {"POST", "/api/admin/logo-upload", 2 * kLogoUploadBodyCap, true},
      {"POST", "/api/admin/favicon", 2 * kFaviconUploadBodyCap, true},
      {"POST", "/api/admin/favicon/clear", http::kDefaultBodyLimit, true},
      {"POST", "/api/article/drelmo/chunk", kRelayChunkBodyCap, true},
      {"POST", "/api/article/drelmo/init", http::kDefaultBodyLimit, true},
      {"POST", "/login", http::kDefaultBodyLimit, false},
      {"POST", "/user/submit", http::kDefaultBodyLimit, true},
      {"POST", "/api/install", http::kDefaultBodyLimit, false},
      {"POST", "/admin/items", http::kDefaultBodyLimit, true},
      {"GET", "/api/admin/logo-upload", http::kDefaultBodyLimit, false},
      {"POST", "/no/such/route", http::kDefaultBodyLimit, false},
  };
  for (const Case& c : cases) {
    const http::BodyRule rule = router.bodyRule(c.method, c.path);
    EXPECT_EQ(rule.limit, c.limit) << c.method << " " << c.path;
    EXPECT_EQ(rule.askFirst, c.askFirst) << c.method << " " << c.path;
  }
  EXPECT_GT(2 * kLogoUploadBodyCap, http::kDefaultBodyLimit) << "a logo of the largest size fits";
  EXPECT_GT(kRelayChunkBodyCap, uint64_t{32} << 20) << "a chunk of the default file-host limit with its wrapping";
}

}  // namespace
}  // namespace vt
