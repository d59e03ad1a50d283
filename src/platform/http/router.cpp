/*
 * Keeps the registered patterns and sends a request to the most specific one that matches.
 * Registration files each route's index by its first segment, and match() searches just the two
 * lists that can apply, for body rules and dispatch alike. Nothing here locks, and match() returns
 * pointers into the route list, so registration must be over before requests are served.
 */
#include "platform/http/router.h"

#include <set>

#include "platform/http/path_clean.h"

namespace vt::http {

Status Router::handle(std::string_view text, Handler handler, BodyRule body) {
  Result<RoutePattern> pattern = RoutePattern::parse(text);
  if (!pattern) return std::unexpected(pattern.error());
  // Checked before anything is stored, so a refused pattern leaves the router as it was.
  for (const Route& route : routes_) {
    PatternRelation rel = pattern->compare(route.pattern);
    if (rel == PatternRelation::Equivalent || rel == PatternRelation::Overlaps) {
      return fail("pattern \"" + pattern->text() + "\" conflicts with pattern \"" + route.pattern.text() + "\"");
    }
  }
  // Indexes stay valid when routes_ grows and moves its elements; pointers would not.
  const std::size_t index = routes_.size();
  // The literal belongs to the pattern, so it is copied as a key before the pattern is moved into
  // routes_.
  if (const std::string* literal = pattern->leadingLiteral()) {
    byFirstSegment_[*literal].push_back(index);
  } else {
    anyFirstSegment_.push_back(index);
  }
  routes_.push_back(Route{std::move(*pattern), std::move(handler), body});
  return {};
}

BodyRule Router::bodyRule(std::string_view method, std::string_view rawPath) const {
  const std::string escaped = rawPath.empty() ? "/" : std::string(rawPath);
  const Route* route = match(method, MatchPath(cleanRequestPath(escaped)), nullptr);
  return route ? route->body : BodyRule{};
}

const Router::Route* Router::match(std::string_view method, const MatchPath& path, PathValues* values) const {
  const Route* best = nullptr;
  auto consider = [&](const std::vector<std::size_t>& indexes) {
    for (std::size_t i : indexes) {
      const Route& route = routes_[i];
      if (!route.pattern.admitsMethod(method) || !route.pattern.matches(path)) continue;
      // Registration refused overlaps, so any two matching patterns are ordered by specificity.
      if (!best || route.pattern.compare(best->pattern) == PatternRelation::MoreSpecific) best = &route;
    }
  };
  if (auto it = byFirstSegment_.find(path.firstSegment()); it != byFirstSegment_.end()) consider(it->second);
  consider(anyFirstSegment_);
  // Values are filled by a second match of the winner alone, so losing candidates leave nothing in
  // them.
  if (best && values) best->pattern.matches(path, values);
  return best;
}

// The set sorts the methods and drops duplicates: GET and POST routes give GET, HEAD, POST.
std::vector<std::string> Router::allowedMethods(std::string_view path) const {
  std::set<std::string> methods;
  auto collect = [&](const MatchPath& p) {
    for (const Route& route : routes_) {
      if (!route.pattern.method().empty() && route.pattern.matches(p)) methods.insert(route.pattern.method());
    }
  };
  collect(MatchPath(path));
  // The slashed form counts too, as a request for it would be redirected there.
  if (!path.ends_with('/')) collect(MatchPath(std::string(path) + "/"));
  if (methods.contains("GET")) methods.insert("HEAD");
  return {methods.begin(), methods.end()};
}

void Router::operator()(Request& req, Response& res) const {
  const std::string escaped = req.rawPath.empty() ? "/" : req.rawPath;
  const std::string clean = cleanRequestPath(escaped);
  const std::string query = req.rawQuery.empty() ? "" : "?" + req.rawQuery;
  PathValues values;
  const MatchPath path(clean);
  const Route* route = match(req.method, path, &values);
  // With "/" and "/docs/" registered, "/docs" matches "/" inexactly and is redirected to "/docs/";
  // "/other" has no exact slashed match and stays with "/". Coming before the clean-path check,
  // this spares an unclean path without its slash a second redirect.
  if ((!route || !route->pattern.matchesExactly(clean)) && !clean.ends_with('/')) {
    const std::string slashed = clean + "/";
    const Route* subtree = match(req.method, MatchPath(slashed), nullptr);
    if (subtree && subtree->pattern.matchesExactly(slashed)) {
      res.redirect(req, slashed + query, 301);
      return;
    }
  }
  // Applies even when no route matched, so 404 and 405 are answered for clean paths only.
  if (clean != escaped) {
    res.redirect(req, clean + query, 301);
    return;
  }
  if (!route) {
    std::vector<std::string> allowed = allowedMethods(clean);
    if (allowed.empty()) {
      res.error(404, "404 page not found");
      return;
    }
    std::string allow;
    for (const std::string& m : allowed) allow += (allow.empty() ? "" : ", ") + m;
    res.setHeader("Allow", allow);
    res.error(405, statusText(405));
    return;
  }
  req.pathValues = std::move(values);
  route->handler(req, res);
}

Handler Router::handler() const {
  return [this](Request& req, Response& res) { (*this)(req, res); };
}

}  // namespace vt::http
