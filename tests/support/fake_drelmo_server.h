#pragma once
// A local stand-in for the file host on 127.0.0.1, honouring its API: X-API-Key on every request,
// chunked uploads (POST /api/init, /api/upload/chunk, /api/merge) and the link lookup
// (GET /api.html?mod=file&act=api-discuz-access-links). Failures, oversized replies and replies held
// until the test lets them go, on demand; stored files can be read back.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/request.h"
#include "platform/http/server.h"
#include "support/gate.h"

namespace vt::test {

class FakeDrelmoServer {
 public:
  // What the next requests to one path get instead of the normal answer.
  struct Override {
    int status = 200;
    std::string body;              // sent as is when not empty
    bool held = false;             // answered only once release() is called (or the server stops)
    std::size_t paddingBytes = 0;  // a normal envelope padded to at least this size
  };
  struct StoredFile {
    std::string filename;
    std::string bytes;
  };

  explicit FakeDrelmoServer(std::string apiKey = "test-key");
  ~FakeDrelmoServer();
  FakeDrelmoServer(const FakeDrelmoServer&) = delete;
  FakeDrelmoServer& operator=(const FakeDrelmoServer&) = delete;

  std::string baseURL() const;
  const std::string& apiKey() const { return apiKey_; }
  // path is "/api/init", "/api/upload/chunk", "/api/merge" or "/api.html".
  void setOverride(const std::string& path, Override o);
  void clearOverrides();
  // Lets the held replies go, now and later.
  void release() { held_.open(); }
  // Uploads whose hash is known finish at init (instant upload).
  void addKnownHash(const std::string& hash, const std::string& filename, const std::string& bytes);

  std::vector<std::string> requests() const;  // "METHOD path?query"
  std::optional<StoredFile> file(const std::string& fileID) const;
  std::size_t fileCount() const;

 private:
  struct Task {
    std::string filename;
    int64_t size = 0;
    std::map<int64_t, std::string> chunks;
  };
  void handle(http::Request& req, http::Response& res);
  std::string fileData(const std::string& fileID, const StoredFile& f) const;

  std::string apiKey_;
  mutable std::mutex mu_;
  std::map<std::string, Override> overrides_;
  std::map<std::string, Task> tasks_;
  std::map<std::string, StoredFile> files_;
  std::map<std::string, StoredFile> knownHashes_;
  std::vector<std::string> seen_;
  int nextID_ = 100;
  Gate held_;
  std::unique_ptr<http::Server> server_;
};

}  // namespace vt::test
