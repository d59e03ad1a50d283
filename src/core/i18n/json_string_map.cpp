/*
 * Parses a language file into a sorted map and turns read and parse failures into errors that name
 * the file.
 */
#include "core/i18n/json_string_map.h"

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/format.h"
#include "platform/base/utf8.h"

namespace vt::core {

Result<StringMap> parseJSONStringMap(std::string_view text) {
  boost::system::error_code ec;
  // The JSON parser would reject a leading byte order mark.
  boost::json::value doc = boost::json::parse(utf8::skipByteOrderMark(text), ec);
  if (ec) return fail(ec.message());
  if (!doc.is_object()) return fail("not an object");
  StringMap members;
  for (const auto& member : doc.get_object()) {
    // One member that is not a string, such as a nested object, refuses the whole text.
    if (!member.value().is_string()) {
      return fail(strf("value of \"%s\" is not a string", std::string(member.key()).c_str()));
    }
    members.insert_or_assign(std::string(member.key()), std::string(member.value().get_string()));
  }
  return members;
}

Result<StringMap> loadJSONMap(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // An empty file gets past this test and fails in the parser, so its error starts with "i18n:
  // json".
  if (!in || in.bad()) return fail(strf("i18n: read %s: %s", path.c_str(), std::strerror(errno)));
  auto members = parseJSONStringMap(text.str());
  if (!members) return fail(members.error().within("i18n: json " + path));
  return members;
}

}  // namespace vt::core
