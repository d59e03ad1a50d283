/*
 * Carries typed form fields across one redirect in a cookie. keepTypedValues filters and cuts the
 * fields, form-encodes them and wraps the result in base64url; takeTypedValues undoes those steps
 * on the next request. Both must be given the same path, since a browser replaces a cookie only
 * when name and path agree.
 */
#include "accounts/typed_values.h"

#include "core/refs/base64url.h"
#include "platform/base/utf8.h"

namespace vt::accounts {

using namespace vt::core;

namespace {

constexpr int64_t kKeepSeconds = 300;
constexpr std::size_t kMaxValueRunes = 256;

http::Cookie typedCookie(std::string_view path, std::string value, int64_t maxAge) {
  http::Cookie c;
  c.name = std::string(kTypedValuesCookie);
  c.value = std::move(value);
  c.path = std::string(path);
  c.maxAge = maxAge;
  c.httpOnly = true;
  return c;
}

}  // namespace

Map typedValuesOf(const http::Values& form, std::initializer_list<std::string_view> names) {
  Map out;
  for (std::string_view name : names) {
    std::string value = form.get(name);
    if (!value.empty()) out.emplace(std::string(name), std::string(utf8::truncateRunes(value, kMaxValueRunes)));
  }
  return out;
}

void keepTypedValues(http::Response& res, std::string_view path, const http::Values& form,
                     std::initializer_list<std::string_view> names) {
  http::Values kept;
  for (const auto& [name, value] : typedValuesOf(form, names)) kept.add(name, value.asString());
  std::string encoded = kept.encode();
  // When every named field was empty there is nothing to carry, so no cookie is set.
  if (encoded.empty()) return;
  res.setCookie(typedCookie(path, base64url::encode(encoded), kKeepSeconds));
}

Map takeTypedValues(const http::Request& req, http::Response& res, std::string_view path) {
  Map out;
  std::optional<std::string> cookie = req.cookie(kTypedValuesCookie);
  if (!cookie) return out;
  // Expired before decoding, so a value that does not decode is dropped too instead of returning
  // until its 300 seconds are over.
  res.setCookie(typedCookie(path, "", 0));
  auto decoded = base64url::decode(*cookie);
  if (!decoded) return out;
  http::Values values = http::Values::parse(*decoded);
  for (const auto& [name, value] : values.items()) out.emplace(name, value);
  return out;
}

}  // namespace vt::accounts
