/*
 * Looks up headers and form values, and derives the query, form, files and cookies of a request
 * from its raw text on demand. query() and form() parse on the first call and keep the result in
 * mutable members, so later changes to rawQuery, body or the headers do not show in it. files()
 * relies on form() to do the parsing. Those const calls fill their caches without a lock, so first
 * calls on one request must not run at the same time.
 */
#include "platform/http/request.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/http/escape.h"
#include "platform/http/media_type.h"
#include "platform/http/multipart.h"
#include "platform/http/token.h"

namespace vt::http {
namespace {

bool isCookieValueByte(unsigned char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\'; }

std::optional<std::string> parseCookieValue(std::string_view raw) {
  // The size test keeps a lone quote from counting as a pair; it then fails the byte check and
  // gives nullopt.
  if (raw.size() > 1 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
  if (!std::all_of(raw.begin(), raw.end(), [](unsigned char c) { return isCookieValueByte(c); })) return std::nullopt;
  return std::string(raw);
}

bool bodyMayCarryForm(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

}  // namespace

// ---- Headers

std::string Headers::get(std::string_view name) const {
  for (const auto& [k, v] : items_) {
    if (equalFoldAscii(k, name)) return v;
  }
  return {};
}

bool Headers::has(std::string_view name) const {
  return std::any_of(items_.begin(), items_.end(), [&](const auto& item) { return equalFoldAscii(item.first, name); });
}

std::vector<std::string> Headers::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : items_) {
    if (equalFoldAscii(k, name)) out.push_back(v);
  }
  return out;
}

void Headers::set(std::string_view name, std::string value) {
  // All earlier values go first, so the new one lands at the end of the list rather than in the
  // old position.
  remove(name);
  add(name, std::move(value));
}

void Headers::add(std::string_view name, std::string value) {
  items_.emplace_back(std::string(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(items_, [&](const auto& item) { return equalFoldAscii(item.first, name); });
}

// ---- Values

Values Values::parse(std::string_view encoded) {
  Values values;
  while (!encoded.empty()) {
    // Without an '&', substr(0, npos) takes all that remains and the loop then ends. "a=1&b" gives
    // a with "1" and b with empty text.
    std::size_t amp = encoded.find('&');
    std::string_view pair = encoded.substr(0, amp);
    encoded = amp == std::string_view::npos ? std::string_view{} : encoded.substr(amp + 1);
    // A ';' once separated pairs too; such pairs are ambiguous and dropped.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::size_t eq = pair.find('=');
    std::optional<std::string> key = queryUnescape(pair.substr(0, eq));
    std::optional<std::string> value =
        queryUnescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    // A pair whose name or value does not unescape is dropped alone; the pairs around it are kept.
    if (!key || !value) continue;
    values.add(std::move(*key), std::move(*value));
  }
  return values;
}

std::string Values::get(std::string_view name) const {
  for (const auto& [k, v] : items_) {
    if (k == name) return v;
  }
  return {};
}

bool Values::has(std::string_view name) const {
  return std::any_of(items_.begin(), items_.end(), [&](const auto& item) { return item.first == name; });
}

std::vector<std::string> Values::all(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : items_) {
    if (k == name) out.push_back(v);
  }
  return out;
}

void Values::set(std::string name, std::string value) {
  remove(name);
  add(std::move(name), std::move(value));
}

void Values::remove(std::string_view name) {
  std::erase_if(items_, [&](const auto& item) { return item.first == name; });
}

std::string Values::encode() const {
  auto sorted = items_;
  // The sort must be stable so that repeated keys keep their relative order: b=2, a=1, b=1 encodes
  // as "a=1&b=2&b=1".
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : sorted) {
    if (!out.empty()) out += '&';
    out += queryEscape(k);
    out += '=';
    out += queryEscape(v);
  }
  return out;
}

// ---- Request

const Values& Request::query() const {
  if (!query_) query_ = Values::parse(rawQuery);
  return *query_;
}

const Values& Request::form() const {
  if (form_) return *form_;
  Values merged;
  // For other methods the body is ignored, and the form holds the query values alone.
  if (bodyMayCarryForm(method)) {
    MediaType type = parseMediaType(header("Content-Type"));
    if (type.type == "application/x-www-form-urlencoded") {
      merged = Values::parse(body);
    } else if (type.type == "multipart/form-data") {
      MultipartForm parsed = parseMultipart(body, type.param("boundary"));
      merged = std::move(parsed.values);
      // The parts with a file name are stored as a by-product here, once, since form_ stops a
      // second parse.
      files_ = std::move(parsed.files);
    }
  }
  // Query values go in after the body's, so get() prefers the body: with a=1 in the body and a=2
  // in the query, get("a") is "1" and all("a") gives both.
  for (const auto& [k, v] : query().items()) merged.add(k, v);
  form_ = std::move(merged);
  return *form_;
}

const std::vector<UploadedFile>& Request::files() const {
  // Called for its side effect of filling files_; the returned values are not needed.
  form();
  return files_;
}

std::optional<std::string> Request::cookie(std::string_view name) const {
  for (const std::string& line : headers.values("Cookie")) {
    std::string_view rest = line;
    while (!rest.empty()) {
      std::size_t semi = rest.find(';');
      std::string_view part = semi == std::string_view::npos ? rest : rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
      part = trimAscii(part);
      std::size_t eq = part.find('=');
      std::string_view key = part.substr(0, eq);
      // Only the whole part was trimmed, so "a =1" has the key "a " and does not match "a". An
      // empty name finds nothing.
      if (key != name || key.empty()) continue;
      if (!std::all_of(key.begin(), key.end(), [](unsigned char c) { return isTokenChar(c); })) continue;
      std::optional<std::string> value =
          parseCookieValue(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1));
      // A value with a forbidden byte does not end the search; a later cookie of the same name may
      // still answer.
      if (value) return value;
    }
  }
  return std::nullopt;
}

std::string Request::pathValue(std::string_view name) const {
  for (const auto& [k, v] : pathValues) {
    if (k == name) return v;
  }
  return {};
}

}  // namespace vt::http
