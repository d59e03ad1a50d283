/*
 * Turns raw request text into what the item form works with: capped id lists, the tag field's
 * text, translated messages for validation codes, and the debug detail of a failed database step.
 * The detail is built by submitDbgDetailMsg and read back by consumeSubmitDbgDetail from the query
 * or a cookie. Reading leaves the cookie in place, so dropping it takes a separate call to
 * clearSubmitDbgDetailCookieAfterRead.
 */
#include "accounts/item_submit_values.h"

#include <array>
#include <utility>

#include "core/i18n/translate.h"
#include "core/refs/base64url.h"
#include "db/convert.h"
#include "platform/base/utf8.h"
#include "services/tags/tag_parse.h"
#include "services/tags/tag_relations.h"

namespace vt::accounts {

using namespace vt::db;
using namespace vt::services;
using namespace vt::core;

namespace {

// Validation code to translation key; dlurl and url share one message. Keep the array size equal
// to the number of rows: a larger size would leave blank pairs, and a code of spaces only would
// then match one of them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kSubmitErrors = {{
    {"form", "submit_err_form"},
    {"type", "submit_err_type"},
    {"fields", "submit_err_fields"},
    {"title", "submit_err_title"},
    {"version", "submit_err_version"},
    {"lang", "submit_err_lang"},
    {"license", "submit_err_license"},
    {"uilan", "submit_err_uilan"},
    {"difficulty", "submit_err_difficulty"},
    {"dllabel", "submit_err_dl_label"},
    {"dlurl", "submit_err_url"},
    {"dupfile", "submit_err_dl_dup_file"},
    {"many", "submit_err_dl_max_rows"},
    {"dlneed", "submit_err_dlneed"},
    {"url", "submit_err_url"},
    {"text", "submit_err_text"},
    {"terms", "submit_err_terms"},
    {"cat", "submit_err_cat"},
    {"catacl", "submit_err_catacl"},
    {"frombad", "submit_err_frombad"},
    {"editbad", "submit_err_editbad"},
    {"files", "submit_err_files"},
    {"tags", "submit_err_tags"},
    {"tags_req", "submit_err_tags_required"},
    {"db", "submit_err_db"},
    {"text_long", "submit_err_text_long"},
    {"too_many", "submit_err_too_many"},
    {"encoding", "submit_err_encoding"},
    {"database", "submit_err_database"},
}};

// Cuts between characters, never inside one: "abcé" is 5 bytes, so a limit of 4 gives "abc". The
// step is at least 1 byte, so the loop moves on even where decode reports size 0.
std::string cutBytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = 0;
  while (cut < text.size()) {
    std::size_t next = cut + std::max<std::size_t>(1, utf8::decode(text.substr(cut)).size);
    if (next > limit) break;
    cut = next;
  }
  return std::string(text.substr(0, cut));
}

// Browsers tell cookies apart by name and path, so a cookie meant to replace this one has to carry
// the same two.
http::Cookie dbgCookie(std::string value) {
  http::Cookie c;
  c.name = std::string(kSubmitDbgCookie);
  c.value = std::move(value);
  c.path = "/user/submit";
  c.httpOnly = true;
  c.sameSite = http::SameSite::Lax;
  return c;
}

}  // namespace

PostedIDs parseFormInt64s(const http::Values& form, std::string_view key) {
  return postedIDs(form.all(key), kMaxFormListIDs);
}

PostedIDs parseCommaInt64s(std::string_view text) { return commaSeparatedIDs(text, kMaxFormListIDs); }

std::string submitTagsCommaPrefill(SqlRunner& db, int64_t itemID) {
  if (itemID <= 0) return {};
  return JoinTagsCommaForForm(LoadItemTags(db, itemID));
}

// A code missing from the table, or one of spaces only, gets the generic message; the code's own
// text is not shown.
std::string submitErrMessage(std::string_view code) {
  if (code.empty()) return {};
  std::string_view trimmed = utf8::trimSpace(code);
  for (const auto& [value, key] : kSubmitErrors) {
    if (trimmed == value) return T(key);
  }
  return T("submit_err_generic");
}

std::string submitDbgDetailMsg(std::string_view step, std::string_view error) {
  std::string text = std::string(utf8::trimSpace(step)) + ": " + std::string(utf8::trimSpace(error));
  if (text.size() <= kSubmitDbgMaxBytes) return text;
  // The limit covers the text alone; with the dots the result can reach 1027 bytes.
  return cutBytes(text, kSubmitDbgMaxBytes) + "...";
}

std::string consumeSubmitDbgDetail(const http::Request& req, bool debug, std::string_view queryValue) {
  if (!debug) return {};
  std::string detail(utf8::trimSpace(queryValue));
  if (detail.empty()) {
    // Trailing '=' padding is stripped before decoding, and a cookie that does not decode counts
    // as no detail.
    std::string cookie(utf8::trimmedCopy(req.cookie(kSubmitDbgCookie).value_or("")));
    while (cookie.ends_with('=')) cookie.pop_back();
    auto decoded = base64url::decode(cookie);
    detail = decoded ? std::string(utf8::trimSpace(*decoded)) : std::string();
  }
  return cutBytes(detail, kSubmitDbgMaxBytes);
}

void clearSubmitDbgDetailCookieAfterRead(http::Response& res) {
  http::Cookie c = dbgCookie("");
  c.maxAge = 0;
  res.setCookie(c);
}

}  // namespace vt::accounts
