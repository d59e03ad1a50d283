#pragma once
// The test store as the upload and indexing tests use it: storage settings that reach it, and
// objects written and looked up directly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "services/storage/r2_object_store.h"
#include "support/storage_test_support.h"
#include "support/test_call.h"

namespace vt::test {

class UploadStore {
 public:
  // None when the test store is not configured.
  static std::optional<UploadStore> open() {
    auto env = s3TestEnv();
    if (!env) return std::nullopt;
    auto client = services::NewR2S3APIClient(env->endpoint, "", env->accessKey, env->secretKey);
    if (!client) return std::nullopt;
    return UploadStore(*env, *client);
  }

  // Storage settings naming the test store, with the given limits in MB (0: the defaults).
  core::R2Config settings(int64_t shotMB = 0, int64_t archiveMB = 0) const {
    core::R2Config r2;
    r2.endpoint = env_.endpoint;
    r2.bucket = env_.bucket;
    r2.accessKeyID = env_.accessKey;
    r2.secretAccessKey = env_.secretKey;
    r2.region = "auto";
    r2.publicURL = "https://cdn.example.test/";
    r2.presignSeconds = 600;
    r2.maxScreenshotMB = shotMB;
    r2.maxVideoMB = 0;
    r2.maxArchiveMB = archiveMB;
    return r2;
  }

  // A key no other test run uses.
  static std::string uniqueKey(std::string_view suffix) {
    static std::atomic<int> n{0};
    return "test/" + std::to_string(::getpid()) + "-" + std::to_string(++n) + std::string(suffix);
  }

  // Stores the bytes; the ETag without quotes.
  std::string put(const std::string& key, const std::string& bytes) const {
    auto reply = client_->send("PUT", env_.bucket, key, {}, {}, bytes, test::testCall(std::chrono::seconds(20)));
    EXPECT_TRUE(reply && reply->status == 200) << (reply ? std::to_string(reply->status) : reply.error().message);
    std::string etag = reply ? reply->header("etag") : "";
    while (!etag.empty() && etag.front() == '"') etag.erase(0, 1);
    while (!etag.empty() && etag.back() == '"') etag.pop_back();
    return etag;
  }

  // The stored bytes; empty when the object is missing.
  std::string get(const std::string& key) const {
    auto reply = client_->send("GET", env_.bucket, key, {}, {}, "", test::testCall(std::chrono::seconds(20)));
    return reply && reply->status == 200 ? reply->body : std::string();
  }

  bool exists(const std::string& key) const {
    return client_->headObject(env_.bucket, key, test::testCall(std::chrono::seconds(20))).has_value();
  }

  const std::string& bucket() const { return env_.bucket; }

 private:
  UploadStore(S3TestEnv env, std::shared_ptr<const s3::S3Client> client)
      : env_(std::move(env)), client_(std::move(client)) {}
  S3TestEnv env_;
  std::shared_ptr<const s3::S3Client> client_;
};

}  // namespace vt::test
