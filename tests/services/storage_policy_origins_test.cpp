#include <gtest/gtest.h>

#include "services/storage/r2_policy_origins.h"
#include "services/storage/r2_settings.h"
#include "support/scoped_workdir.h"

namespace vt::services {

using namespace vt::core;

namespace {

TEST(StoragePolicyOrigins, NamesOnlyTheConfiguredStoresPlainHTTPOrigins) {
  struct Case {
    const char* endpoint;
    const char* bucket;
    const char* publicURL;
    const char* upload;
    const char* media;
  } cases[] = {
      // The local store: path-style on an IP address, objects public under the bucket's path.
      {"http://127.0.0.1:33307", "vantrel", "http://127.0.0.1:33307/vantrel", "http://127.0.0.1:33307",
       "http://127.0.0.1:33307"},
      // A named host takes the bucket as its first label; default ports drop out; case folds.
      {"http://Store.Example:80/base", "files", "HTTP://CDN.example:8080/a/b", "http://files.store.example",
       "http://cdn.example:8080"},
      // https is admitted by the fixed policy already.
      {"https://acct.r2.example", "files", "https://cdn.example", "", ""},
      {"http://127.0.0.1:9000", "b-1", "", "http://127.0.0.1:9000", ""},
      {"http://127.0.0.1:9000", "b-1", "ftp://x.example/", "http://127.0.0.1:9000", ""},
  };
  test::ScopedWorkdir workdir;  // the sync writes cache/r2_runtime.json here
  for (const auto& c : cases) {
    Config config;
    config.r2 = R2Config{};
    config.r2->endpoint = c.endpoint;
    config.r2->bucket = c.bucket;
    config.r2->accessKeyID = "key";
    config.r2->secretAccessKey = "secret";
    config.r2->publicURL = c.publicURL;
    SyncR2RuntimeCache(r2FromConfigFile(&config));
    StorePolicyOrigins got = storePolicyOrigins();
    EXPECT_EQ(got.upload, c.upload) << c.endpoint;
    EXPECT_EQ(got.media, c.media) << c.publicURL;
  }
  SyncR2RuntimeCache(std::nullopt);
  StorePolicyOrigins none = storePolicyOrigins();
  EXPECT_EQ(none.upload, "");
  EXPECT_EQ(none.media, "");
}

}  // namespace
}  // namespace vt::services
