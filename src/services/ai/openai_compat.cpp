/*
 * Talks to a chat and an embeddings endpoint over HTTP with JSON bodies. Both calls take the same
 * path: build the body, post it through exchange, have parseReply make sure the reply is an
 * object, then walk down to the one value wanted. Each level is checked for its kind before it is
 * opened, so a reply of an unexpected shape becomes an error that names the operation. The client
 * object is only read along the way.
 */
#include "services/ai/openai_compat.h"

#include <algorithm>
#include <boost/json.hpp>
#include <utility>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "platform/net/http_client.h"

namespace vt::services {

using namespace vt::net;

namespace json = boost::json;

namespace {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Set, not add: a later header of the same name replaces the earlier one.
void setHeader(HeaderList& headers, std::string name, std::string value) {
  // Names are compared exactly, so they must already be in canonical form for a replacement to
  // take place.
  for (auto& [n, v] : headers) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

// Keeps error messages short: 400 bytes pass unchanged, and from 401 on the first 400 are kept and
// an ellipsis is added.
std::string cutBody(std::string_view body) {
  if (body.size() <= 400) return std::string(body);
  return std::string(body.substr(0, 400)) + "…";
}

// Posts the body and returns the 2xx reply body; every other outcome is an error whose text
// starts with the operation's name.
Result<std::string> exchange(const OpenAICompatClient& client, const CallContext& ctx, std::string_view path,
                             std::string body, const char* opName) {
  // Trimmed because a stray line break around a stored key would otherwise end up in the
  // Authorization header.
  std::string key(utf8::trimSpace(client.apiKey));
  if (key.empty()) return fail("api_key empty");
  // A context that already reports an error ends the call here, before a request is built.
  if (auto st = ctx.check(); !st) return std::unexpected(st.error());

  OutgoingRequest request;
  request.method = "POST";
  // base() has no slash at its end and the path starts with one, so exactly one stands between
  // them.
  request.url = client.base() + std::string(path);
  request.body = std::move(body);
  setHeader(request.headers, "Content-Type", "application/json");
  setHeader(request.headers, "Authorization", "Bearer " + key);
  // Applied after the two standard headers so that a provider's own settings win. The canonical
  // name makes "authorization" replace "Authorization" instead of going out as a second header.
  for (const auto& [name, value] : client.extraHeaders) {
    std::string_view n = utf8::trimSpace(name), v = utf8::trimSpace(value);
    if (n.empty() || v.empty()) continue;
    setHeader(request.headers, canonicalHeaderName(n), std::string(v));
  }
  // The client's time-out or the caller's deadline, whichever ends first.
  request.timeout = client.timeout;
  // The extra byte separates a reply of exactly kAIReplyMaxBytes, which is accepted, from a longer
  // one, which the size check below turns down.
  request.maxBodyBytes = kAIReplyMaxBytes + 1;

  auto reply = sendRequest(request, ctx);
  if (!reply) return std::unexpected(reply.error());
  // Comes before the status check, so an oversized error page is reported as too large and not by
  // its status.
  if (reply->body.size() > kAIReplyMaxBytes) return fail(std::string(opName) + " reply too large");
  if (!reply->ok())
    return fail(std::string(opName) + " http " + std::to_string(reply->status) + ": " + cutBody(reply->body));
  return std::move(reply->body);
}

// Guarantees an object on success, which is why the callers use as_object() without a check of
// their own.
Result<json::value> parseReply(const std::string& body, const char* opName) {
  boost::system::error_code ec;
  json::value doc = json::parse(utf8::skipByteOrderMark(body), ec);
  if (ec) return fail(std::string(opName) + " parse: " + ec.message());
  if (!doc.is_object()) return fail(std::string(opName) + " parse: reply is not an object");
  return doc;
}

}  // namespace

std::string canonicalHeaderName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    // A letter is raised at the start and after each hyphen and lowered elsewhere: "x-api-KEY"
    // becomes "X-Api-Key".
    c = upper ? upperAsciiChar(c) : lowerAsciiChar(c);
    upper = c == '-';
  }
  return out;
}

// Drops outer blanks and every slash at the end, so "host/v1//" gives "host/v1"; an address of
// slashes alone gives an empty text.
std::string OpenAICompatClient::base() const {
  std::string_view b = utf8::trimSpace(baseURL);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  return std::string(b);
}

// Returns the trimmed content of the first choice. A choice without a message or content is a
// success with an empty text, while a reply without choices is an error, so callers have to handle
// the empty text themselves.
Result<std::string> OpenAICompatClient::ChatCompletion(const CallContext& ctx, std::string_view model,
                                                       const std::vector<OpenAICompatMsg>& messages,
                                                       int maxTokens) const {
  json::array msgs;
  for (const auto& m : messages) msgs.push_back(json::object{{"role", m.Role}, {"content", m.Content}});
  // A maxTokens of zero or less stands for no wish of the caller and is sent as 512.
  json::object body{{"model", model},
                    {"messages", std::move(msgs)},
                    {"temperature", 0.3},
                    {"max_tokens", maxTokens > 0 ? maxTokens : 512}};
  auto reply = exchange(*this, ctx, "/chat/completions", json::serialize(body), "chat");
  if (!reply) return std::unexpected(reply.error());
  auto doc = parseReply(*reply, "chat");
  if (!doc) return std::unexpected(doc.error());

  const json::value* choices = doc->as_object().if_contains("choices");
  // A missing key and a null are treated alike as "no choices"; any other kind has to be ruled out
  // before as_array() is used.
  if (choices && !choices->is_array() && !choices->is_null()) return fail("chat parse: choices is not a list");
  if (!choices || choices->is_null() || choices->as_array().empty()) return fail("chat no choices");
  const json::value& first = choices->as_array().front();
  if (!first.is_object()) return fail("chat parse: choice is not an object");
  const json::value* message = first.as_object().if_contains("message");
  if (!message || message->is_null()) return std::string();
  if (!message->is_object()) return fail("chat parse: message is not an object");
  const json::value* content = message->as_object().if_contains("content");
  if (!content || content->is_null()) return std::string();
  if (!content->is_string()) return fail("chat parse: content is not a text");
  return std::string(utf8::trimSpace(std::string_view(content->as_string())));
}

// Sends one text and so reads only the first element of data. On success the vector has at least
// one component; its length is not compared with an expected dimension here.
Result<std::vector<double>> OpenAICompatClient::CreateEmbeddings(const CallContext& ctx, std::string_view model,
                                                                 std::string_view input) const {
  json::object body{{"model", model}, {"input", input}};
  auto reply = exchange(*this, ctx, "/embeddings", json::serialize(body), "embeddings");
  if (!reply) return std::unexpected(reply.error());
  auto doc = parseReply(*reply, "embeddings");
  if (!doc) return std::unexpected(doc.error());

  const json::value* data = doc->as_object().if_contains("data");
  if (data && !data->is_array() && !data->is_null()) return fail("embeddings parse: data is not a list");
  if (!data || data->is_null() || data->as_array().empty()) return fail("embeddings empty data");
  const json::value& first = data->as_array().front();
  if (!first.is_object()) return fail("embeddings parse: data element is not an object");
  const json::value* embedding = first.as_object().if_contains("embedding");
  if (embedding && !embedding->is_array() && !embedding->is_null())
    return fail("embeddings parse: embedding is not a list");
  // An empty list is refused too, so that a vector without components does not reach the caller as
  // a success.
  if (!embedding || embedding->is_null() || embedding->as_array().empty()) return fail("embeddings empty data");
  std::vector<double> vec;
  vec.reserve(embedding->as_array().size());
  for (const json::value& v : embedding->as_array()) {
    // Whole numbers count as well: [0, 0.5, -1] is read as three doubles. One component of another
    // kind fails the call, and no partial vector is returned.
    if (!v.is_number()) return fail("embeddings parse: component is not a number");
    vec.push_back(v.to_number<double>());
  }
  return vec;
}

}  // namespace vt::services
