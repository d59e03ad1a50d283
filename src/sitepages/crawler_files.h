#pragma once
// robots.txt and sitemap.xml, built on each request from the origin the visitor used, so one
// deployment answers correctly under every host name it is reached by.
#include <functional>
#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace vt::sitepages {

// The request's public origin ("https://host"), or empty text when it names no host.
using RequestOrigin = std::function<std::string(const http::Request&)>;

std::string robotsTxtBody(std::string_view origin);
std::string sitemapXMLBody(std::string_view origin);
// The five entity escapes of XML text.
std::string xmlEscapeSEO(std::string_view text);

// GET and HEAD; HEAD gets the headers without the body.
http::Handler HandleRobotsTxt(RequestOrigin origin);
http::Handler HandleSitemapXML(RequestOrigin origin);

}  // namespace vt::sitepages
