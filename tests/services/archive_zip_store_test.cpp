/*
 * Uploads a generated zip to an S3 store, then lists it through ranged reads and checks both the
 * entries and how little was fetched. The archive goes up by a presigned PUT and comes back
 * through S3RangeReader, with CountingReaderAt between it and the lister to count reads and bytes.
 * It needs a live store and is skipped when the environment for one is not set.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/net/http_transfer.h"
#include "platform/s3/s3_range_reader.h"
#include "platform/zip/zip_listing.h"
#include "services/storage/r2_object_store.h"
#include "support/storage_test_support.h"
#include "support/test_call.h"
#include "support/zip_entries.h"

namespace vt::services {

using namespace vt::net;
using namespace vt::zip;
using namespace vt::s3;

namespace {

using test::dir;
using test::Entries;
using test::withoutCompressed;

TEST(ArchiveZipListingStore, ListsAnArchiveInTheStoreThroughRangedReads) {
  auto env = test::s3TestEnv();
  if (!env) GTEST_SKIP() << "VANTREL_TEST_S3_* not set (scripts/services/s3.sh start DIR PORT BUCKET)";
  std::string why;
  std::string bytes =
      test::makeZip(R"({"zip64": true, "entries": [{"name": "docs/"}, {"name": "docs/readme.md", "data": "hi"},
      {"name": "../evil", "data": "x"}, {"name": "data/blob.bin", "random": 1500000}]})",
                    &why);
  ASSERT_FALSE(bytes.empty()) << why;

  auto presigner = NewR2Presigner(env->endpoint, "", env->accessKey, env->secretKey, env->bucket);
  ASSERT_TRUE(presigner);
  // The process id keeps runs going on at the same time on one machine from sharing an object.
  const std::string key = "archives/" + std::to_string(::getpid()) + "/listing.zip";
  auto put = presigner->PresignPut(key, "application/zip", std::chrono::seconds(60));
  ASSERT_TRUE(put);
  auto reply = httpTransfer(HttpCall{"PUT", put->url, {{"Content-Type", "application/zip"}}, bytes},
                            test::testCall(std::chrono::seconds(30)));
  ASSERT_TRUE(reply && reply->status == 200);

  auto client = NewR2S3APIClient(env->endpoint, "", env->accessKey, env->secretKey);
  ASSERT_TRUE(client);
  S3RangeReader store(*client, env->bucket, key, static_cast<int64_t>(bytes.size()),
                      test::testCall(std::chrono::seconds(30)));
  test::CountingReaderAt counted(store);
  auto listed = ListZipFromReaderAt(counted, store.Size(), 0, 0);
  ASSERT_TRUE(listed) << listed.error().message;
  // No entry in the zip names data/ itself; the listing derives it from data/blob.bin. The
  // "../evil" entry is left out.
  EXPECT_EQ(withoutCompressed(listed->entries),
            (Entries{dir("data"), dir("docs"), {"data/blob.bin", false, 1500000, 0}, {"docs/readme.md", false, 2, 0}}));
  // Random bytes barely compress, so reading the whole archive would pass this bound of 71680
  // bytes many times over.
  EXPECT_LT(counted.bytesRead, 70u * 1024) << "of " << bytes.size();
  EXPECT_LE(counted.reads, 3);
  EXPECT_TRUE(R2DeleteObjectKeys(test::testCall(std::chrono::seconds(20)), **client, env->bucket, {key}));
}

}  // namespace
}  // namespace vt::services
