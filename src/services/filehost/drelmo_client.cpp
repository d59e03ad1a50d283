/*
 * Speaks to the file host's HTTP API: JSON calls, multipart chunk uploads and the lookup of access
 * links. Requests go through one sender that adds the key and limits, and replies are decoded from
 * a common envelope whose success flag decides the outcome. JSON calls return a failed envelope
 * along with the error, while a chunk upload reports only a message.
 */
#include "services/filehost/drelmo_client.h"

#include <openssl/rand.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "platform/base/hex.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "platform/net/http_client.h"
#include "services/filehost/drelmo_links.h"

namespace vt::services {

using namespace vt::net;

namespace json = boost::json;

namespace {

Result<std::string> send(const DrelmoClient& client, OutgoingRequest request, std::size_t replyLimit) {
  // The client's timeout and the caller's reply limit replace whatever the request held, so each
  // call is bounded in the same way.
  request.timeout = client.timeout;
  request.maxBodyBytes = replyLimit;
  request.headers.emplace_back("X-API-Key", std::string(utf8::trimSpace(client.apiKey)));
  auto reply = sendRequest(request, client.context);
  // Only a failed send is an error here; the reply's status is not looked at, and the envelope in
  // the body tells whether the call succeeded.
  if (!reply) return std::unexpected(reply.error());
  return std::move(reply->body);
}

bool configured(const DrelmoClient& client) {
  return !drelmoTrimBase(client.baseURL).empty() && !utf8::trimSpace(client.apiKey).empty();
}

// Boundary of a multipart body: random enough that chunk bytes never contain it by chance.
std::string multipartBoundary() {
  unsigned char bytes[16];
  // RAND_bytes returns 1 on success. Otherwise a clock value serves, as the boundary has to be
  // distinct from the data but not secret.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return "vtdrelmo" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return "vtdrelmo" + hexLower(bytes, sizeof bytes);
}

}  // namespace

Result<DrelmoAPIResp> decodeDrelmoEnvelope(std::string_view body) {
  boost::system::error_code ec;
  // A leading byte order mark is not valid JSON and would fail the parse. Passing ec makes bad
  // input return an error instead of throwing.
  json::value doc = json::parse(utf8::skipByteOrderMark(body), ec);
  if (ec) return fail(ec.message());
  if (!doc.is_object()) return fail("cannot decode a non-object into the reply envelope");
  const json::object& o = doc.as_object();
  DrelmoAPIResp resp;
  // For each of the four fields, a missing or null value keeps the default, while a value of the
  // wrong type fails the whole decode.
  if (const json::value* v = o.if_contains("success"); v && !v->is_null()) {
    if (!v->is_bool()) return fail("success is not a boolean");
    resp.success = v->get_bool();
  }
  if (const json::value* v = o.if_contains("message"); v && !v->is_null()) {
    if (!v->is_string()) return fail("message is not a text");
    resp.message = std::string(v->get_string());
  }
  if (const json::value* v = o.if_contains("error_code"); v && !v->is_null()) {
    // A value above INT64_MAX is refused rather than wrapped to a negative code, and a number
    // written as 1.0 is refused because it parses as a double.
    if (v->is_int64()) {
      resp.errorCode = v->get_int64();
    } else if (v->is_uint64() && v->get_uint64() <= static_cast<uint64_t>(INT64_MAX)) {
      resp.errorCode = static_cast<int64_t>(v->get_uint64());
    } else {
      return fail("error_code is not an integer");
    }
  }
  if (const json::value* v = o.if_contains("data"); v && !v->is_null()) {
    if (!v->is_object()) return fail("data is not an object");
    resp.data = v->get_object();
  }
  return resp;
}

DrelmoResult<DrelmoAPIResp> DrelmoClient::apiJSON(std::string_view method, std::string_view path,
                                                  const std::optional<json::object>& body) const {
  if (!configured(*this)) return std::unexpected(DrelmoCallError{{"drelmo not configured"}, {}});
  OutgoingRequest request;
  request.method = std::string(method);
  request.url = drelmoTrimBase(baseURL) + std::string(path);
  // A call without a body, such as a GET, sends no content type either.
  if (body) {
    request.body = json::serialize(*body);
    request.headers.emplace_back("Content-Type", "application/json");
  }
  auto replyBody = send(*this, std::move(request), kDrelmoReplyMaxBytes);
  if (!replyBody) return std::unexpected(DrelmoCallError{replyBody.error(), {}});
  auto resp = decodeDrelmoEnvelope(*replyBody);
  if (!resp) return std::unexpected(DrelmoCallError{resp.error().within("drelmo api decode"), {}});
  if (resp->success) return std::move(*resp);
  std::string message(utf8::trimSpace(resp->message));
  // The whole envelope goes with the error so that the caller can still read the error code and
  // data; a blank message is replaced by a general one.
  return std::unexpected(DrelmoCallError{{message.empty() ? "drelmo api error" : message}, std::move(*resp)});
}

DrelmoResult<DrelmoAPIResp> DrelmoClient::InitUpload(std::string_view filename, int64_t size, std::string_view hash,
                                                     int64_t folderID) const {
  json::object body{{"filename", filename}, {"size", size}, {"folder_id", folderID}};
  // A blank hash leaves the key out of the request instead of sending an empty text.
  if (std::string_view h = utf8::trimSpace(hash); !h.empty()) body["hash"] = h;
  return apiJSON("POST", "/api/init", body);
}

Status DrelmoClient::UploadChunk(std::string_view taskID, int64_t chunkIndex, std::string_view bytes) const {
  const std::string boundary = multipartBoundary();
  std::string body;
  // The extra 512 bytes leave room for the part headers and the two short fields, so that
  // appending a large chunk need not reallocate the buffer.
  body.reserve(bytes.size() + 512);
  auto field = [&](std::string_view name, std::string_view value) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n";
    body += value;
    body += "\r\n";
  };
  field("task_id", taskID);
  field("chunk_index", std::to_string(chunkIndex));
  // The chunk is the last part and goes in as raw bytes; the empty line ends its headers.
  body += "--" + boundary +
          "\r\nContent-Disposition: form-data; name=\"chunk\"; filename=\"chunk\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n";
  body += bytes;
  // The line break before the closing boundary belongs to the delimiter and not to the chunk, so
  // the data arrives with its exact length.
  body += "\r\n--" + boundary + "--\r\n";

  OutgoingRequest request;
  request.method = "POST";
  request.url = drelmoTrimBase(baseURL) + "/api/upload/chunk";
  request.body = std::move(body);
  request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  // This skips apiJSON because the body is multipart, and it uses a reply limit of its own.
  auto replyBody = send(*this, std::move(request), kDrelmoChunkReplyMaxBytes);
  if (!replyBody) return std::unexpected(replyBody.error());
  auto resp = decodeDrelmoEnvelope(*replyBody);
  if (!resp) return std::unexpected(resp.error());
  if (resp->success) return {};
  std::string message(utf8::trimSpace(resp->message));
  return fail(message.empty() ? "chunk upload failed" : message);
}

DrelmoResult<DrelmoAPIResp> DrelmoClient::FetchAccessLinks(std::string_view fileID) const {
  // Tested before the id, so an unconfigured client reports that even when the id is blank.
  if (!configured(*this)) return std::unexpected(DrelmoCallError{{"drelmo not configured"}, {}});
  std::string_view id = utf8::trimSpace(fileID);
  if (id.empty()) return std::unexpected(DrelmoCallError{{"file_id required"}, {}});
  // Escaping keeps characters such as "&" or "=" in the id from being read as further query
  // parameters.
  return apiJSON("GET", "/api.html?mod=file&act=api-discuz-access-links&file_id=" + http::queryEscape(id),
                 std::nullopt);
}

}  // namespace vt::services
