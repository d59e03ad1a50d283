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
// relay's chunks admit their files with room for their own refusal, every other route the default cap.
TEST(RouteBodyLimits, UploadRoutesNameTheirCapsOthersKeepTheDefault) {
  http::Router router;
  ASSERT_TRUE(RegisterRoutes(router, "."));
  ASSERT_TRUE(registerInstallRoutes(router));
  struct Case {
    const char* method;
    const char* path;
    uint64_t limit;
  };
  const Case cases[] = {
      {"POST", "/api/admin/logo-upload", 2 * kLogoUploadBodyCap},
      {"POST", "/api/admin/favicon", 2 * kFaviconUploadBodyCap},
      {"POST", "/api/admin/favicon/clear", http::kDefaultBodyLimit},
      {"POST", "/api/article/drelmo/chunk", kRelayChunkBodyCap},
      {"POST", "/api/article/drelmo/init", http::kDefaultBodyLimit},
      {"POST", "/login", http::kDefaultBodyLimit},
      {"POST", "/user/submit", http::kDefaultBodyLimit},
      {"POST", "/api/install", http::kDefaultBodyLimit},
      {"GET", "/api/admin/logo-upload", http::kDefaultBodyLimit},
      {"POST", "/no/such/route", http::kDefaultBodyLimit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(router.bodyLimit(c.method, c.path), c.limit) << c.method << " " << c.path;
  }
  EXPECT_GT(2 * kLogoUploadBodyCap, http::kDefaultBodyLimit) << "a logo of the largest size fits";
  EXPECT_GT(kRelayChunkBodyCap, uint64_t{32} << 20) << "a chunk of the default file-host limit with its wrapping";
}

}  // namespace
}  // namespace vt
