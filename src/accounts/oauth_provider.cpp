/*
 * Talks to the identity provider: posts the authorization code to the token endpoint, then fetches
 * the user's claims with the token as a bearer credential. Both requests go through one helper
 * that limits their time and turns a bad status into an error, and both replies must be JSON
 * objects. Nothing is kept between calls, so the caller passes the token from the first to the
 * second.
 */
#include "accounts/oauth_provider.h"

#include <boost/json.hpp>

#include "core/chrome/json_fields.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/net/http_client.h"

namespace vt::accounts {

using namespace vt::core;
using namespace vt::net;

namespace {

// Numbers are read as floating point, as the provider's JSON is read everywhere else.
std::string claimText(const boost::json::object& obj, std::string_view name) {
  const boost::json::value* v = obj.if_contains(name);
  if (!v || v->is_null()) return "";
  if (v->is_string()) return std::string(utf8::trimSpace(std::string_view(v->get_string())));
  return utf8::trimmedCopy(json_fields::toValue(*v, json_fields::Numbers::AsDouble).print());
}

Result<boost::json::object> parseObject(std::string_view body, std::string_view what) {
  boost::system::error_code ec;
  // A leading byte order mark is not valid JSON and would make the parse fail, so it is skipped.
  // Valid JSON of another kind, such as an array, gets the same error as broken text.
  boost::json::value parsed = boost::json::parse(utf8::skipByteOrderMark(body), ec);
  if (ec || !parsed.is_object())
    return fail(strf("%.*s: reply is not a JSON object", static_cast<int>(what.size()), what.data()));
  return std::move(parsed.get_object());
}

// Each exchange runs on a request's worker: a provider that hangs holds it no longer than this.
constexpr auto kProviderTimeout = std::chrono::seconds(10);

Result<IncomingReply> exchange(const CallContext& call, OutgoingRequest request, std::string_view what) {
  auto reply = sendRequest(request, call.within(kProviderTimeout));
  if (!reply) return std::unexpected(reply.error());
  // The provider's own text goes into the error, since it usually names the cause: a refused code
  // reads like "token status 400: " followed by the trimmed body.
  if (!reply->ok()) {
    std::string_view body = utf8::trimSpace(reply->body);
    return fail(strf("%.*s status %ld: %.*s", static_cast<int>(what.size()), what.data(), reply->status,
                     static_cast<int>(body.size()), body.data()));
  }
  return reply;
}

}  // namespace

Result<OAuthClaims> parseUserinfoClaims(std::string_view body) {
  auto obj = parseObject(body, "userinfo");
  if (!obj) return std::unexpected(obj.error());
  OAuthClaims claims;
  claims.Sub = claimText(*obj, "sub");
  claims.PreferredUsername = claimText(*obj, "preferred_username");
  if (claims.PreferredUsername.empty()) claims.PreferredUsername = claimText(*obj, "username");
  claims.Email = claimText(*obj, "email");
  claims.EmailVerified = claimText(*obj, "email_verified") == "true";
  // The subject is the key under which links are stored, so claims without one are useless; a
  // missing name or address is left empty for the caller to handle.
  if (claims.Sub.empty()) return fail("missing sub");
  return claims;
}

Result<std::string> oauthExchangeCode(const CallContext& call, const OAuth2Config& oauth, std::string_view code) {
  http::Values form;
  form.add("client_id", std::string(utf8::trimSpace(oauth.clientID)));
  form.add("client_secret", std::string(utf8::trimSpace(oauth.clientSecret)));
  form.add("code", std::string(code));
  form.add("grant_type", "authorization_code");
  // OAuth requires the same redirect_uri here as in the authorization request. Both places trim
  // the configured value, so a change to one must be made in the other.
  form.add("redirect_uri", std::string(utf8::trimSpace(oauth.redirectURI)));

  OutgoingRequest request;
  request.method = "POST";
  request.url = std::string(utf8::trimSpace(oauth.tokenURL));
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  request.body = form.encode();
  auto reply = exchange(call, std::move(request), "token");
  if (!reply) return std::unexpected(reply.error());
  auto obj = parseObject(reply->body, "token");
  if (!obj) return std::unexpected(obj.error());
  const boost::json::value* token = obj->if_contains("access_token");
  // A token that is not a JSON string counts as missing. Blank text is refused too, but an
  // accepted token is returned exactly as received.
  std::string accessToken = token && token->is_string() ? std::string(token->get_string()) : "";
  if (utf8::trimSpace(accessToken).empty()) return fail("missing access_token");
  return accessToken;
}

Result<OAuthClaims> oauthFetchUserinfo(const CallContext& call, const OAuth2Config& oauth,
                                       std::string_view accessToken) {
  OutgoingRequest request;
  request.url = std::string(utf8::trimSpace(oauth.userinfoURL));
  request.headers = {{"Authorization", "Bearer " + std::string(accessToken)}, {"Accept", "application/json"}};
  auto reply = exchange(call, std::move(request), "userinfo");
  if (!reply) return std::unexpected(reply.error());
  return parseUserinfoClaims(reply->body);
}

}  // namespace vt::accounts
