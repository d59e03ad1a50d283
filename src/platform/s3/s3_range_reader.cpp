/*
 * Serves reads at arbitrary offsets by asking the store for just the bytes that fit both the
 * buffer and the recorded size. The body is copied into the caller's buffer while it arrives, and
 * the status and Content-Range are checked afterwards to decide whether those bytes count.
 */
#include "platform/s3/s3_range_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/base/format.h"

namespace vt::s3 {

using namespace vt::net;

namespace {

ReadAtResult failure(std::string error) { return {0, ReadStatus::failed, std::move(error)}; }

// The first byte position of "bytes a-b/n", or -1.
long long contentRangeStart(const std::string& value) {
  long long first = -1, last = -1;
  if (std::sscanf(value.c_str(), "bytes %lld-%lld", &first, &last) != 2) return -1;
  return first;
}

}  // namespace

ReadAtResult S3RangeReader::ReadAt(std::span<char> buffer, int64_t offset) const {
  if (offset < 0) return failure("negative offset");
  if (offset >= size_) return {0, ReadStatus::endOfData, "EOF"};
  if (buffer.empty()) return {};
  int64_t last = offset + static_cast<int64_t>(buffer.size()) - 1;
  // HTTP ranges include their last byte. With size 100, offset 90 and a 20-byte buffer, last drops
  // from 109 to 99 and wanted is 10.
  if (last >= size_ || last < offset) last = size_ - 1;
  const std::size_t wanted = static_cast<std::size_t>(last - offset + 1);

  std::size_t got = 0;
  BodySink sink = [&](std::string_view chunk) {
    // Capping at what is still wanted keeps an oversized reply from writing past the buffer.
    std::size_t take = std::min(chunk.size(), wanted - got);
    std::memcpy(buffer.data() + got, chunk.data(), take);
    got += take;
    return got < wanted;  // anything past the range is not ours to read
  };
  auto reply = client_->send("GET", bucket_, key_, {},
                             {{"Range", strf("bytes=%lld-%lld", (long long)offset, (long long)last)}}, "", ctx_, sink);
  if (!reply) return failure(reply.error().message);
  // A store that ignores the range answers 200 with the whole object: only usable from byte 0.
  bool rangeHonoured = reply->status == 206 && contentRangeStart(reply->header("content-range")) == offset;
  if (!rangeHonoured && !(reply->status == 200 && offset == 0)) {
    if (reply->status / 100 != 2) return failure(replyError("GET", key_, *reply).message);
    return failure(strf("s3 GET %s: range %lld-%lld not honoured", key_.c_str(), (long long)offset, (long long)last));
  }
  // A read shortened by the object's end also reports ok, with got below the buffer's size.
  if (got == wanted) return {got, ReadStatus::ok, ""};
  if (got == 0) return {0, ReadStatus::endOfData, "EOF"};
  return {got, ReadStatus::unexpectedEnd, "unexpected EOF"};
}

}  // namespace vt::s3
