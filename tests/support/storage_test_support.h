#pragma once
// Helpers of the object-store and archive tests: the test store named by VANTREL_TEST_S3_*
// (scripts/services/s3.sh prints them), in-memory random access, and small generated zips.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/base/reader_at.h"

namespace vt::test {

struct S3TestEnv {
  std::string endpoint, bucket, accessKey, secretKey;
};

inline std::optional<S3TestEnv> s3TestEnv() {
  const char* names[] = {"VANTREL_TEST_S3_ENDPOINT", "VANTREL_TEST_S3_BUCKET", "VANTREL_TEST_S3_ACCESS_KEY",
                         "VANTREL_TEST_S3_SECRET_KEY"};
  std::string values[4];
  for (int i = 0; i < 4; ++i) {
    const char* v = std::getenv(names[i]);
    if (!v || !*v) return std::nullopt;
    values[i] = v;
  }
  return S3TestEnv{values[0], values[1], values[2], values[3]};
}

// Bytes in memory, counting the reads and bytes asked of it.
class MemoryReaderAt : public ReaderAt {
 public:
  explicit MemoryReaderAt(std::string data) : data_(std::move(data)) {}
  ReadAtResult ReadAt(std::span<char> buffer, int64_t offset) const override {
    ++reads;
    if (offset < 0) return {0, ReadStatus::failed, "negative offset"};
    if (offset >= static_cast<int64_t>(data_.size())) return {0, ReadStatus::endOfData, "EOF"};
    std::size_t n = std::min(buffer.size(), data_.size() - static_cast<std::size_t>(offset));
    std::copy_n(data_.data() + offset, n, buffer.data());
    bytesRead += n;
    return {n, ReadStatus::ok, ""};
  }
  int64_t Size() const override { return static_cast<int64_t>(data_.size()); }

  mutable int reads = 0;
  mutable std::size_t bytesRead = 0;

 private:
  std::string data_;
};

// Counts what a wrapped reader is asked for.
class CountingReaderAt : public ReaderAt {
 public:
  explicit CountingReaderAt(const ReaderAt& inner) : inner_(inner) {}
  ReadAtResult ReadAt(std::span<char> buffer, int64_t offset) const override {
    ++reads;
    ReadAtResult r = inner_.ReadAt(buffer, offset);
    bytesRead += r.bytes;
    return r;
  }
  int64_t Size() const override { return inner_.Size(); }

  mutable int reads = 0;
  mutable std::size_t bytesRead = 0;

 private:
  const ReaderAt& inner_;
};

inline std::filesystem::path zipGeneratorPath() {
  if (const char* src = std::getenv("VANTREL_SOURCE_DIR"); src && *src)
    return std::filesystem::path(src) / "tests/fixtures/zips/make_zip.py";
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures/zips/make_zip.py";
}

// The archive described by the JSON spec (see tests/fixtures/zips/make_zip.py); empty when the
// generator cannot run, with the reason in *why.
inline std::string makeZip(const std::string& specJSON, std::string* why) {
  if (!std::filesystem::exists("/usr/bin/python3")) {
    *why = "/usr/bin/python3 is missing";
    return "";
  }
  char dir[] = "/tmp/vt_zip_XXXXXX";
  if (!mkdtemp(dir)) {
    *why = "mkdtemp failed";
    return "";
  }
  std::filesystem::path root(dir);
  std::ofstream(root / "spec.json") << specJSON;
  std::string cmd = "/usr/bin/python3 '" + zipGeneratorPath().string() + "' '" + (root / "spec.json").string() + "' '" +
                    (root / "out.zip").string() + "' 2>&1";
  int rc = std::system(cmd.c_str());
  std::ostringstream bytes;
  bytes << std::ifstream(root / "out.zip", std::ios::binary).rdbuf();
  std::filesystem::remove_all(root);
  if (rc != 0) {
    *why = "zip generator failed: " + cmd;
    return "";
  }
  return bytes.str();
}

}  // namespace vt::test
