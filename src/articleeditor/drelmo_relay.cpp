/*
 * Passes a member's upload on to the file host and records the finished file. Init announces the
 * file and returns the host's reply with a token signed for the task and the member; each chunk
 * and the merge must bring that token back. Chunks are counted against the size limit before they
 * are sent, and a successful merge drops the count and stores the file's links. The three POST
 * handlers share one order: the member's right and the host's settings, then the request's own
 * checks, and only then the outside call. If the host has the file already, init records it at
 * once.
 */
#include "articleeditor/drelmo_relay.h"

#include <boost/json/parse.hpp>

#include "articleeditor/article_access.h"
#include "articleeditor/upload_tasks.h"
#include "core/chrome/json_fields.h"
#include "core/i18n/translate.h"
#include "core/route/route_context.h"
#include "core/view/error_reply.h"
#include "core/web/json_reply.h"
#include "db/convert.h"
#include "db/database.h"
#include "platform/base/format.h"
#include "platform/base/log.h"
#include "platform/base/utf8.h"
#include "services/filehost/drelmo_files.h"
#include "services/item_files/safe_file_name.h"
#include "services/outside_calls/outside_calls.h"

namespace vt::articleeditor {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;
using namespace vt::net;

namespace json = boost::json;

namespace {

// Applies to the init and merge bodies, which hold a few short fields; file bytes do not travel as
// JSON.
constexpr std::size_t kJSONBodyLimit = 16 * 1024;
// Room for the multipart wrapping on top of the configured limit: with MaxBytes at 32 MiB, a chunk
// request of up to 33 MiB is read further.
constexpr int64_t kMultipartSlack = 1 << 20;
// One request to the host, or a merge with its link lookup, ends within this. The call holds one
// of the member's few places among the calls to the host, so a host that hangs holds only those
// workers, and the member's further requests are answered 503 at once.
constexpr auto kRelayDeadline = std::chrono::seconds(120);

// Counts are kept per uploader and task, whatever ids the host reuses.
std::string relayKey(int64_t userID, std::string_view taskID) {
  // The colon keeps the two parts apart: user 7 with task "12" gives "7:12" and user 71 with task
  // "2" gives "71:2", where plain joining would give "712" for both.
  return std::to_string(userID) + ":" + std::string(taskID);
}

// What a POST handler works with once its first checks have passed. It holds db by reference, so
// it must not outlive the database object of the request's context.
struct RelayCall {
  SessionUser user;
  Database& db;
  DrelmoRuntimeConfig cfg;
  bool debugLog = false;  // the configuration's debug switch: failed link lookups are logged
};

// The checks of the three POST routes: the right to write articles, the host's settings; none
// after answering.
std::optional<RelayCall> beginRelayCall(http::Request& req, http::Response& res, const MemberContext& ctx) {
  // The right comes before the settings, so a member without it is turned away before the file
  // host's configuration is looked up.
  if (!admitArticleRight(req, res, ctx, kPermArticleSubmit)) return std::nullopt;
  auto cfg = effectiveDrelmoConfig(ctx.db());
  if (!cfg) {
    respondError(req, res, Error{"file host not set up", ErrorKind::Unavailable, {}, "article_drelmo_not_configured"});
    return std::nullopt;
  }
  return RelayCall{ctx.user(), ctx.db(), std::move(*cfg), ctx.debug()};
}

// The request's JSON object within the limit; each key read must hold its own JSON type.
std::optional<json::object> readJSONBody(const http::Request& req) {
  // The size is tested before parsing, so an oversized body costs no parse.
  if (req.body.size() > kJSONBodyLimit) return std::nullopt;
  boost::system::error_code ec;
  // The parser takes a leading byte order mark for a syntax error, so it is skipped first.
  json::value doc = json::parse(utf8::skipByteOrderMark(req.body), ec);
  if (ec || !doc.is_object()) return std::nullopt;
  return std::move(doc.as_object());
}

// A text member: absent or null gives "", another type gives none.
std::optional<std::string> textField(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return std::string();
  if (!v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

// Like textField, but absent or null gives 0, so a caller that needs a real number must refuse 0
// itself. Only values the parser holds as int64 pass: 5 is taken, while 5.0 is held as a double
// and 9223372036854775808 as an unsigned number, and both give none.
std::optional<int64_t> intField(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  if (!v || v->is_null()) return 0;
  if (v->is_int64()) return v->get_int64();
  return std::nullopt;
}

// The host failed or refused: the member sees a generic text, the log keeps what the host or the
// connection said (it may name the host's address), as "[drelmo/step] uid=N detail err=cause".
void answerHostFailure(const http::Request& req, http::Response& res, std::string_view step, const RelayCall& call,
                       const Error& failure, std::string_view detail = {}) {
  // The step is a string_view and need not end in a zero byte, so its length is passed along with
  // its pointer.
  std::string context =
      strf("[drelmo/%.*s] uid=%lld", static_cast<int>(step.size()), step.data(), static_cast<long long>(call.user.ID));
  if (!detail.empty()) context.append(" ").append(detail);
  respondError(req, res, failure.within(context, " err=").shownAs(ErrorKind::BadGateway, "article_drelmo_host_failed"));
}

// Refusal of the recording step: the image-only rule, or a failure of the site.
void answerSaveFailure(const http::Request& req, http::Response& res, const Error& error, bool imageOnlyAsRefusal) {
  // The image-only rule is recognised by its message text, so kDrelmoImageOnly must stay the very
  // text the recording step puts in its error. Without the flag, the same error is answered as an
  // internal failure.
  if (imageOnlyAsRefusal && error.message == kDrelmoImageOnly) {
    return jsonMsg(res, 400, false, T("article_drelmo_image_only"));
  }
  respondError(
      req, res,
      error.within("[drelmo] recording an upload failed").shownAs(ErrorKind::Internal, "upload_complete_failed"));
}

}  // namespace

void HandleAPIArticleDrelmoConfig(http::Request&, http::Response& res, const MemberContext& ctx) {
  auto cfg = effectiveDrelmoConfig(ctx.db());
  // A host that is not set up is a normal answer to this probe, so it goes out as a success with
  // enabled false and without the other keys.
  if (!cfg) return jsonPayload(res, true, Map{{"enabled", false}});
  // max_mb is cut to whole mebibytes, so 33000000 bytes give 31; max_bytes is the exact limit that
  // init and chunk compare with.
  jsonPayload(res, true,
              Map{{"enabled", true},
                  {"max_bytes", cfg->MaxBytes},
                  {"max_mb", cfg->MaxBytes / 1048576},
                  {"drelmo_base", cfg->BaseURL},
                  {"home_url", cfg->BaseURL}});
}

void HandleAPIArticleDrelmoInit(http::Request& req, http::Response& res, const MemberContext& context) {
  auto call = beginRelayCall(req, res, context);
  if (!call) return;

  auto body = readJSONBody(req);
  std::optional<std::string> filename, hash, kindText, contentType;
  std::optional<int64_t> size;
  if (body) {
    filename = textField(*body, "filename");
    hash = textField(*body, "hash");
    kindText = textField(*body, "kind");
    contentType = textField(*body, "content_type");
    size = intField(*body, "size_bytes");
  }
  // A field is empty here when the body could not be read or the value has the wrong type, so one
  // test covers both. Absent fields pass as "" or 0 and are left to the checks below.
  if (!body || !filename || !hash || !kindText || !contentType || !size) {
    return jsonMsg(res, 400, false, T("error_invalid_request"));
  }
  const std::string kind = drelmoNormalizeKind(*kindText);
  if (!drelmoArticleKindAllowed(kind)) return jsonMsg(res, 400, false, T("upload_invalid_kind"));
  // An absent size_bytes arrives as 0 and is refused here. The announced size is only the member's
  // word; the chunk route counts the bytes that really come.
  if (*size <= 0 || *size > call->cfg.MaxBytes) return jsonMsg(res, 400, false, T("upload_size_exceeded"));
  const std::string safeName = safeOriginalFilename(*filename);
  // A cleaned name equal to the fallback is refused just as an empty one is, so the host is not
  // sent a placeholder in place of a name.
  if (safeName.empty() || safeName == kFallbackFileName) return jsonMsg(res, 400, false, T("error_invalid_request"));

  // The outside call starts after the request's own checks, so a request refused above takes none
  // of the member's places. The client and the recording step both work with this ctx.
  auto ctx = beginOutsideCall(req, res, context, OutsideService::FileHost, kRelayDeadline);
  if (!ctx) return;
  DrelmoClient client = drelmoClientFor(call->cfg, *ctx);
  auto started = client.InitUpload(safeName, *size, *hash, call->cfg.FolderID);
  if (!started) return answerHostFailure(req, res, "init", *call, started.error());
  // With instant_upload true and an external link in the reply, the file is recorded now and no
  // chunk or merge is needed. With the flag but no link, the code falls through to the ordinary
  // reply below.
  const json::value* instant = started->data.if_contains("instant_upload");
  if (instant && instant->is_bool() && instant->get_bool()) {
    DrelmoFileLinks links = ParseMergeResult(started->data);
    if (!links.ExternalLink.empty()) {
      auto saved =
          drelmoSaveReadyFile(call->db, *ctx, call->user.ID, kind, *contentType, std::move(links), call->debugLog);
      if (!saved) return answerSaveFailure(req, res, saved.error(), false);
      return jsonPayload(res, true, std::move(*saved));
    }
  }
  // The host's own fields are copied first and kind is set after them, so the normalised kind
  // replaces one the host may have sent.
  Map data;
  for (const auto& [key, value] : started->data) data[std::string(key)] = json_fields::toValue(value);
  data["kind"] = kind;
  // No token is made for a reply without a task id; the chunk and merge routes refuse an empty id
  // anyway.
  const std::string taskID = drelmoMapStr(started->data, {"task_id"});
  if (!taskID.empty()) data["upload_token"] = signUploadTask(taskID, call->user.ID);
  jsonPayload(res, true, std::move(data));
}

void HandleAPIArticleDrelmoChunk(http::Request& req, http::Response& res, const MemberContext& context) {
  auto call = beginRelayCall(req, res, context);
  if (!call) return;
  // This bounds the whole request, wrapping included; the chunk's own bytes are held to the exact
  // limit further down.
  if (static_cast<int64_t>(req.body.size()) > call->cfg.MaxBytes + kMultipartSlack) {
    return jsonMsg(res, 400, false, T("error_invalid_request"));
  }

  const http::Values& form = req.form();
  const std::string taskID(utf8::trimmedCopy(form.get("task_id")));
  const std::string index(utf8::trimmedCopy(form.get("chunk_index")));
  const http::UploadedFile* chunk = nullptr;
  // The first file in the field "chunk" is taken, and further ones are ignored.
  for (const auto& file : req.files()) {
    if (file.field == "chunk") {
      chunk = &file;
      break;
    }
  }
  if (taskID.empty() || index.empty() || !chunk) return jsonMsg(res, 400, false, T("error_invalid_request"));
  // The token is checked before anything is counted, so a made-up task id opens no entry in the
  // table of running uploads.
  if (!uploadTaskTokenValid(utf8::trimmedCopy(form.get("upload_token")), taskID, call->user.ID)) {
    return jsonMsg(res, 403, false, T("error_invalid_request"));
  }
  const int64_t chunkBytes = static_cast<int64_t>(chunk->data.size());
  const int64_t limit = call->cfg.MaxBytes;
  // The single chunk is compared first, so one that is too large by itself is not counted. The
  // second test bounds the sum: with a limit of 100 bytes, chunks of 60 and 40 pass, and one more
  // byte is refused.
  if (chunkBytes > limit || !countRelayedBytes(relayKey(call->user.ID, taskID), chunkBytes, limit)) {
    return jsonMsg(res, 400, false, T("upload_size_exceeded"));
  }
  const int64_t chunkIndex = parseInt64Clamped(index);

  auto ctx = beginOutsideCall(req, res, context, OutsideService::FileHost, kRelayDeadline);
  if (!ctx) return;
  DrelmoClient client = drelmoClientFor(call->cfg, *ctx);
  if (auto sent = client.UploadChunk(taskID, chunkIndex, chunk->data); !sent) {
    return answerHostFailure(req, res, "chunk", *call, sent.error(),
                             strf("task=%s idx=%lld", taskID.c_str(), static_cast<long long>(chunkIndex)));
  }
  jsonPayload(res, true, Map{{"ok", true}});
}

void HandleAPIArticleDrelmoMerge(http::Request& req, http::Response& res, const MemberContext& context) {
  auto call = beginRelayCall(req, res, context);
  if (!call) return;

  auto body = readJSONBody(req);
  std::optional<std::string> taskText, kindText, token;
  if (body) {
    taskText = textField(*body, "task_id");
    kindText = textField(*body, "kind");
    token = textField(*body, "upload_token");
  }
  if (!body || !taskText || !kindText || !token) return jsonMsg(res, 400, false, T("error_invalid_request"));
  const std::string taskID(utf8::trimSpace(*taskText));
  const std::string kind = drelmoNormalizeKind(*kindText);
  if (taskID.empty() || !drelmoArticleKindAllowed(kind)) return jsonMsg(res, 400, false, T("error_invalid_request"));
  // The task id is trimmed before this check, as in the chunk handler, because the signature
  // covers its exact text.
  if (!uploadTaskTokenValid(utf8::trimSpace(*token), taskID, call->user.ID)) {
    return jsonMsg(res, 403, false, T("error_invalid_request"));
  }

  auto ctx = beginOutsideCall(req, res, context, OutsideService::FileHost, kRelayDeadline);
  if (!ctx) return;
  DrelmoClient client = drelmoClientFor(call->cfg, *ctx);
  auto merged = client.apiJSON("POST", "/api/merge", json::object{{"task_id", taskID}});
  if (!merged) {
    return answerHostFailure(req, res, "merge", *call, merged.error(), "task=" + taskID);
  }
  // The count goes only after the host has merged. A failed merge returns above and keeps it, so
  // later chunks of the task still add to the same total.
  forgetUploadTask(relayKey(call->user.ID, taskID));
  DrelmoFileLinks links = ParseMergeResult(merged->data);
  if (links.ExternalLink.empty()) {
    return respondError(req, res,
                        Error{"[drelmo] merge gave no link", ErrorKind::BadGateway, {}, "article_drelmo_merge_failed"});
  }
  // The merge request carries no content type, so an empty one is passed on. The image-only rule
  // is answered as a 400 here, unlike in init.
  auto saved = drelmoSaveReadyFile(call->db, *ctx, call->user.ID, kind, "", std::move(links), call->debugLog);
  if (!saved) return answerSaveFailure(req, res, saved.error(), true);
  jsonPayload(res, true, std::move(*saved));
}

}  // namespace vt::articleeditor
