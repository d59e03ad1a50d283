#pragma once
// Dispatch by pattern (see route_pattern.h): the most specific matching pattern wins whatever the
// order of registration; patterns that overlap with neither more specific are refused.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/error.h"
#include "platform/http/handler.h"
#include "platform/http/route_pattern.h"

namespace vt::http {

// A route's request body is read into memory only up to its cap; forms and JSON fit in this one,
// a route that takes uploads names a larger cap when it is registered.
constexpr uint64_t kDefaultBodyLimit = uint64_t{1} << 20;

// How the server takes a route's body: never more than `limit` bytes; with askFirst, a body larger
// than the default cap (or of unknown length) is read only once the handlers admitted the request
// on its header alone (see Request::bodyPending).
struct BodyRule {
  uint64_t limit = kDefaultBodyLimit;
  bool askFirst = false;
};

class Router {
 public:
  // Fails on a malformed pattern or one that conflicts with an earlier registration.
  [[nodiscard]] Status handle(std::string_view pattern, Handler handler, BodyRule body = {});
  // The body rule of the route a request with this method and escaped path goes to (before any
  // redirect of an unclean path, which reads no body: the default).
  BodyRule bodyRule(std::string_view method, std::string_view rawPath) const;

  // Redirects (301) an unclean path to its clean form and a subtree's path without its slash to
  // the slashed form; answers 405 with Allow or 404 when nothing matches; else fills pathValues and
  // calls the handler.
  void operator()(Request& req, Response& res) const;
  // The router as a handler; the router must outlive it.
  Handler handler() const;

 private:
  struct Route {
    RoutePattern pattern;
    Handler handler;
    BodyRule body;
  };

  const Route* match(std::string_view method, const MatchPath& path, PathValues* values) const;
  std::vector<std::string> allowedMethods(std::string_view path) const;

  std::vector<Route> routes_;
  // Every request is matched against the routes that can take its first segment only: those
  // whose pattern starts with it as literal text, and those that start with a wildcard.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::vector<std::size_t>, TextHash, std::equal_to<>> byFirstSegment_;
  std::vector<std::size_t> anyFirstSegment_;
};

}  // namespace vt::http
