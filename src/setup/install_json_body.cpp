/*
 * Turns a JSON request body into a map of texts for the wizard's handlers. decodeTextMembers
 * parses the body, uses fieldFor to match each member to a requested name, and fails with a
 * message that gives the kind found and, for a member, the field. The map starts with an empty
 * entry for each requested name, so callers can read any of those without testing for presence.
 */
#include "setup/install_json_body.h"

#include <boost/json.hpp>

#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace vt::setup {

namespace {

// The name a member fills: the exact one, else the first equal to it ignoring case.
std::string_view fieldFor(std::string_view key, const std::vector<std::string_view>& names) {
  // The exact pass has to finish before case is ignored: with the names "Host" and "host", the key
  // "host" must reach the second one. The returned view points into the caller's names, and an
  // empty view means no match.
  for (std::string_view name : names) {
    if (name == key) return name;
  }
  std::string lowered = lowerAscii(key);
  for (std::string_view name : names) {
    if (lowerAscii(name) == lowered) return name;
  }
  return {};
}

const char* kindName(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::bool_:
      return "bool";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::object:
      return "object";
    case boost::json::kind::string:
      return "string";
    // Null is handled before either call to this function, so only the signed, unsigned and
    // floating-point number kinds are left here.
    default:
      return "number";
  }
}

}  // namespace

Result<std::map<std::string, std::string, std::less<>>> decodeTextMembers(std::string_view body,
                                                                          const std::vector<std::string_view>& names) {
  boost::system::error_code ec;
  // The byte order mark is skipped because the parser would reject it as invalid JSON. Passing ec
  // makes a syntax error come back as a code instead of an exception.
  boost::json::value doc = boost::json::parse(utf8::skipByteOrderMark(body), ec);
  if (ec) return fail("json: " + ec.message());
  std::map<std::string, std::string, std::less<>> out;
  for (std::string_view name : names) out.emplace(name, "");
  if (doc.is_null()) return out;
  if (!doc.is_object()) return fail(strf("json: cannot unmarshal %s into an object", kindName(doc)));
  // Members are applied in document order, so if two match one name the later text wins:
  // {"host":"a","HOST":"b"} gives "b".
  for (const auto& member : doc.get_object()) {
    std::string_view field = fieldFor(member.key(), names);
    // Unrequested members are dropped before the type check, so an unrelated number or object does
    // not fail the request. A null leaves the entry as it stands.
    if (field.empty() || member.value().is_null()) continue;
    if (!member.value().is_string()) {
      return fail(strf("json: cannot unmarshal %s into field %s of type string", kindName(member.value()),
                       std::string(field).c_str()));
    }
    // The lookup cannot miss, because field is one of the names that were put into the map above.
    out.find(field)->second = std::string(member.value().get_string());
  }
  return out;
}

}  // namespace vt::setup
