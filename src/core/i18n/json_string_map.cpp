#include "core/i18n/json_string_map.h"

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/base/format.h"

namespace vt {

Result<StringMap> loadJSONMap(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) return fail(strf("i18n: read %s: %s", path.c_str(), std::strerror(errno)));

  boost::system::error_code ec;
  boost::json::value doc = boost::json::parse(text.str(), ec);
  if (ec) return fail(strf("i18n: json %s: %s", path.c_str(), ec.message().c_str()));
  if (!doc.is_object()) return fail(strf("i18n: json %s: not an object", path.c_str()));
  StringMap members;
  for (const auto& member : doc.get_object()) {
    if (!member.value().is_string()) {
      return fail(strf("i18n: json %s: value of \"%s\" is not a string", path.c_str(),
                       std::string(member.key()).c_str()));
    }
    members.insert_or_assign(std::string(member.key()), std::string(member.value().get_string()));
  }
  return members;
}

}  // namespace vt
