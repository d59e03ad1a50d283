#pragma once
// Router patterns "[METHOD ]/path": literal segments, {name} (one non-empty segment), {name...}
// (the rest of the path), {$} (the trailing slash only), and a trailing "/" for a whole subtree.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/error.h"

namespace vt::http {

using PathValues = std::vector<std::pair<std::string, std::string>>;

// How the request sets of two patterns relate.
enum class PatternRelation { Equivalent, MoreSpecific, MoreGeneral, Disjoint, Overlaps };

// A request path split for matching: the escaped, cleaned path and its unescaped segments.
class MatchPath {
 public:
  explicit MatchPath(std::string_view escapedPath);
  // The first segment, unescaped; empty for the root.
  std::string_view firstSegment() const;

 private:
  friend class RoutePattern;
  struct Segment {
    std::string text;       // unescaped
    std::size_t start = 0;  // offset in the escaped path where the segment begins
    bool slash = false;     // the trailing slash
  };
  std::string path_;
  std::vector<Segment> segments_;
};

class RoutePattern {
 public:
  static Result<RoutePattern> parse(std::string_view text);

  const std::string& text() const { return text_; }
  const std::string& method() const { return method_; }  // "" for every method
  bool admitsMethod(std::string_view method) const;      // GET also admits HEAD
  // On a match fills values (when given) with the wildcards' unescaped values.
  bool matches(const MatchPath& path, PathValues* values = nullptr) const;
  // False when a subtree pattern matched something below its own path.
  bool matchesExactly(std::string_view path) const;
  // Relation of this pattern's requests to other's, by method and path.
  PatternRelation compare(const RoutePattern& other) const;
  // The first segment when it is literal text (only paths with that first segment can match);
  // null when it is a wildcard, a subtree or the trailing slash.
  const std::string* leadingLiteral() const;

 private:
  struct Segment {
    std::string text;    // literal text, or the wildcard's name
    bool wild = false;   // {name}
    bool multi = false;  // {name...} or a trailing slash
    bool slash = false;  // {$}
  };
  PatternRelation comparePaths(const RoutePattern& other) const;

  std::string text_;
  std::string method_;
  std::vector<Segment> segments_;
};

}  // namespace vt::http
