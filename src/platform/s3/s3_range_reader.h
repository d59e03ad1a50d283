#pragma once
// A random-access view of one stored object: each ReadAt is one ranged GET, no cache, no
// read-ahead, so the caller decides how much each request fetches.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/reader_at.h"
#include "platform/net/call_context.h"
#include "platform/s3/s3_client.h"

namespace vt::s3 {

class S3RangeReader final : public ReaderAt {
 public:
  // size is the object size as recorded by the caller; the store is not asked for it.
  S3RangeReader(std::shared_ptr<const S3Client> client, std::string bucket, std::string key, int64_t size,
                net::CallContext ctx)
      : client_(std::move(client)),
        bucket_(std::move(bucket)),
        key_(std::move(key)),
        size_(size),
        ctx_(std::move(ctx)) {}

  ReadAtResult ReadAt(std::span<char> buffer, int64_t offset) const override;
  int64_t Size() const override { return size_; }

 private:
  std::shared_ptr<const S3Client> client_;
  std::string bucket_;
  std::string key_;
  int64_t size_;
  net::CallContext ctx_;
};

}  // namespace vt::s3
