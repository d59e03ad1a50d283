/*
 * Plays the file host in memory on a loopback port. An upload opens a task at /api/init, stores
 * chunks by index, and becomes a file at /api/merge; a known hash yields the file at once.
 * /api.html then gives the links for a file id. Handlers and the test's own calls share the maps
 * and the log under mu_. Refusals such as a wrong key are envelopes with success false, sent with
 * HTTP status 200 unless an override changes it.
 */
#include "support/fake_drelmo_server.h"

#include <atomic>
#include <boost/json.hpp>

#include "platform/http/multipart.h"
#include "support/loopback_server.h"

namespace vt::test {

namespace json = boost::json;

namespace {

std::string envelope(bool success, const std::string& message, const json::object& data = {}) {
  return json::serialize(
      json::object{{"success", success}, {"message", message}, {"error_code", success ? 0 : 1}, {"data", data}});
}

// Matches the ending, case included: "a.png" counts as an image, "a.PNG" does not.
bool imageName(const std::string& name) {
  for (const char* ext : {".png", ".jpg", ".jpeg", ".gif", ".webp"}) {
    std::string e(ext);
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

std::string boundaryOf(const std::string& contentType) {
  std::size_t at = contentType.find("boundary=");
  if (at == std::string::npos) return {};
  // 9 is the length of "boundary=". The rest of the header is taken, less surrounding quotes, so
  // boundary="abc" yields abc.
  std::string b = contentType.substr(at + 9);
  if (b.size() >= 2 && b.front() == '"') b = b.substr(1, b.size() - 2);
  return b;
}

}  // namespace

FakeDrelmoServer::FakeDrelmoServer(std::string apiKey) : apiKey_(std::move(apiKey)) {
  server_ = startLoopbackServer([this](http::Request& req, http::Response& res) { handle(req, res); });
  server_->setBodyLimit(uint64_t{64} << 20);
}

FakeDrelmoServer::~FakeDrelmoServer() {
  // Held handlers wait until the gate opens, so they are let go before the stop.
  release();
  server_->stop();
}

std::string FakeDrelmoServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

void FakeDrelmoServer::setOverride(const std::string& path, Override o) {
  std::lock_guard lock(mu_);
  overrides_[path] = std::move(o);
}

void FakeDrelmoServer::clearOverrides() {
  std::lock_guard lock(mu_);
  overrides_.clear();
}

void FakeDrelmoServer::addKnownHash(const std::string& hash, const std::string& filename, const std::string& bytes) {
  std::lock_guard lock(mu_);
  knownHashes_[hash] = {filename, bytes};
}

std::vector<std::string> FakeDrelmoServer::requests() const {
  std::lock_guard lock(mu_);
  return seen_;
}

std::optional<FakeDrelmoServer::StoredFile> FakeDrelmoServer::file(const std::string& fileID) const {
  std::lock_guard lock(mu_);
  auto it = files_.find(fileID);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

std::size_t FakeDrelmoServer::fileCount() const {
  std::lock_guard lock(mu_);
  return files_.size();
}

// The merge result of a stored file, with the keys the host sends.
std::string FakeDrelmoServer::fileData(const std::string& fileID, const StoredFile& f) const {
  // Takes no lock: the handlers calling this already hold mu_, and locking a std::mutex twice from
  // one thread is undefined. The id must be decimal text for stoll, as the ids made from nextID_
  // are.
  const std::string base = baseURL();
  json::object data{{"file_id", std::stoll(fileID)},
                    {"filename", f.filename},
                    {"size", static_cast<int64_t>(f.bytes.size())},
                    {"external_link", base + "/api.html?act=file-download&id=" + fileID},
                    {"file_view_url", base + "/f/s" + fileID + "/"},
                    {"is_image", imageName(f.filename)}};
  return envelope(true, "", data);
}

void FakeDrelmoServer::handle(http::Request& req, http::Response& res) {
  std::optional<Override> override;
  {
    std::lock_guard lock(mu_);
    // Logged before the key is checked, so refused requests are listed too. The override is copied
    // out, which lets the wait below run without the lock.
    seen_.push_back(req.method + " " + req.path + (req.rawQuery.empty() ? "" : "?" + req.rawQuery));
    if (auto it = overrides_.find(req.path); it != overrides_.end()) override = it->second;
  }
  if (override && override->held) held_.wait();
  // A fixed body ends the request here, with no key check, task or file. With an empty body the
  // normal work is still done and only the answer changes, so a merge overridden with status 500
  // can still store its file.
  if (override && !override->body.empty()) return res.write(override->status, "application/json", override->body);
  const int status = override ? override->status : 200;
  auto reply = [&](std::string body) {
    if (override && body.size() < override->paddingBytes) {
      // Goes in before the closing brace, so the body stays valid JSON. For a body of 100 bytes
      // and paddingBytes 1000, 900 x's plus 13 bytes of key and quotes make 1013.
      body.insert(body.size() - 1, ",\"padding\":\"" + std::string(override->paddingBytes - body.size(), 'x') + "\"");
    }
    res.write(status, "application/json", body);
  };

  if (req.header("X-API-Key") != apiKey_) return reply(envelope(false, "invalid api key"));

  if (req.method == "POST" && req.path == "/api/init") {
    boost::system::error_code ec;
    json::value doc = json::parse(req.body, ec);
    if (ec || !doc.is_object() || req.header("Content-Type") != "application/json") {
      return reply(envelope(false, "bad init request"));
    }
    const json::object& o = doc.as_object();
    const json::value* name = o.if_contains("filename");
    const json::value* size = o.if_contains("size");
    if (!name || !name->is_string() || !size || !size->is_int64() || !o.contains("folder_id")) {
      return reply(envelope(false, "filename and size required"));
    }
    std::lock_guard lock(mu_);
    if (const json::value* hash = o.if_contains("hash"); hash && hash->is_string()) {
      // The file is stored under its registered name, not the requested one, and no task is
      // opened. fileData's text is parsed again so that instant_upload can be added to its data.
      if (auto it = knownHashes_.find(std::string(hash->get_string())); it != knownHashes_.end()) {
        std::string id = std::to_string(nextID_++);
        files_[id] = it->second;
        json::value data = json::parse(fileData(id, it->second)).as_object()["data"];
        data.as_object()["instant_upload"] = true;
        return reply(envelope(true, "", data.as_object()));
      }
    }
    // Unique across every fake of the process, as a real host's task ids are.
    static std::atomic<int> taskSerial{0};
    // The counter is atomic because mu_ belongs to one server, while the counter is shared by them
    // all.
    std::string taskID = "task-" + std::to_string(++taskSerial);
    tasks_[taskID] = Task{std::string(name->get_string()), size->get_int64(), {}};
    return reply(envelope(true, "", json::object{{"task_id", taskID}, {"chunk_size", 1 << 20}, {"kind", "host"}}));
  }

  if (req.method == "POST" && req.path == "/api/upload/chunk") {
    http::MultipartForm form = http::parseMultipart(req.body, boundaryOf(req.header("Content-Type")));
    const std::string taskID = form.values.get("task_id");
    const std::string index = form.values.get("chunk_index");
    const http::UploadedFile* chunk = nullptr;
    for (const auto& f : form.files) {
      if (f.field == "chunk" && f.filename == "chunk" && f.contentType == "application/octet-stream") chunk = &f;
    }
    std::lock_guard lock(mu_);
    auto it = tasks_.find(taskID);
    if (it == tasks_.end() || index.empty() || !chunk) return reply(envelope(false, "unknown task or chunk"));
    // Chunks may come in any order, and one sent again under the same index replaces the earlier
    // bytes.
    it->second.chunks[std::stoll(index)] = chunk->data;
    return reply(envelope(true, ""));
  }

  if (req.method == "POST" && req.path == "/api/merge") {
    boost::system::error_code ec;
    json::value doc = json::parse(req.body, ec);
    std::lock_guard lock(mu_);
    if (ec || !doc.is_object() || !doc.as_object().contains("task_id") || doc.as_object().size() != 1) {
      return reply(envelope(false, "bad merge request"));
    }
    auto it = tasks_.find(json::value_to<std::string>(doc.as_object()["task_id"]));
    if (it == tasks_.end()) return reply(envelope(false, "unknown task"));
    StoredFile f{it->second.filename, {}};
    // The map yields its numeric indexes in rising order, so chunk 10 follows chunk 9. If the
    // total differs from the size given at init, the task is kept, and a missing chunk can be sent
    // before merging again.
    for (const auto& [i, bytes] : it->second.chunks) f.bytes += bytes;
    if (static_cast<int64_t>(f.bytes.size()) != it->second.size) return reply(envelope(false, "size mismatch"));
    // Erased once its data has been copied, so a second merge of the task is refused as unknown.
    tasks_.erase(it);
    std::string id = std::to_string(nextID_++);
    files_[id] = f;
    return reply(fileData(id, f));
  }

  if (req.method == "GET" && req.path == "/api.html") {
    const http::Values& q = req.query();
    if (q.get("mod") != "file" || q.get("act") != "api-discuz-access-links") return reply(envelope(false, "bad act"));
    const std::string id = q.get("file_id");
    std::lock_guard lock(mu_);
    if (!files_.contains(id)) return reply(envelope(false, "file not found"));
    const std::string base = baseURL();
    // file_id goes out as a string here, while fileData sends it as a number.
    return reply(envelope(true, "",
                          json::object{{"file_id", id},
                                       {"detail_slug", "s" + id},
                                       {"direct_link", base + "/directlink/s" + id},
                                       {"external_link", base + "/api.html?act=file-download&id=" + id},
                                       {"thumbnail_link_200", base + "/thumb/200/" + id},
                                       {"thumbnail_link_800", base + "/thumb/800/" + id},
                                       {"page_url", base + "/f/s" + id + "/"}}));
  }
  res.write(404, "application/json", envelope(false, "not found"));
}

}  // namespace vt::test
