/*
 * Tags a link with its source. An absolute URL with a host is parsed and its query rebuilt; other
 * text gets the parameter appended by hand.
 */
#include "core/brand/utm_link.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "core/brand/text_util.h"
#include "platform/base/utf8.h"
#include "platform/http/escape.h"
#include "platform/http/request.h"

namespace vt::core {

std::string AppendUTMSource(std::string_view url, std::string_view source) {
  std::string u(utf8::trimSpace(url));
  std::string s = lowerAscii(utf8::trimSpace(source));
  if (u.empty()) return "";
  // Without a source the link gets no parameter, only its trailing slashes removed.
  if (s.empty()) return withoutTrailingSlashes(u);
  auto parsed = boost::urls::parse_uri(u);
  if (parsed && parsed->has_scheme() && !parsed->encoded_host().empty()) {
    boost::urls::url out(*parsed);
    http::Values query = http::Values::parse(out.encoded_query());
    // Setting rather than adding replaces an existing utm_source.
    query.set("utm_source", s);
    out.set_encoded_query(query.encode());
    if (out.encoded_path().empty()) out.set_path_absolute(true);  // set_encoded_path("/") yields "/./"
    return std::string(out.buffer());
  }
  u = withoutTrailingSlashes(u);
  // "/shop/" becomes "/shop/?utm_source=x", and "/shop?a=1" becomes "/shop?a=1&utm_source=x".
  return u + (u.find('?') == std::string::npos ? "/?" : "&") + "utm_source=" + http::queryEscape(s);
}

}  // namespace vt::core
