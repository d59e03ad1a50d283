/*
 * Turns route patterns such as "GET /soft/{ref}" into segment lists, matches them against request
 * paths and works out how two patterns relate. MatchPath splits a request path in the same way, so
 * matching walks both lists in step. A closing slash is a segment of its own on both sides: in a
 * pattern it is a nameless wildcard for the rest, or with {$} only the slash itself. compare()
 * combines the relation of the methods with that of the paths, segment by segment.
 */
#include "platform/http/route_pattern.h"

#include <algorithm>
#include <set>

#include "platform/http/escape.h"
#include "platform/http/token.h"

namespace vt::http {
namespace {

using Rel = PatternRelation;

// Digits are allowed except in first place, and bytes from 0x80 up count as letters, so UTF-8
// names pass.
bool isWildcardName(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = name[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Text with a malformed escape is kept as it stands rather than refused.
std::string unescapeOrKeep(std::string_view s) {
  std::optional<std::string> decoded = pathUnescape(s);
  return decoded ? std::move(*decoded) : std::string(s);
}

Rel inverse(Rel r) {
  if (r == Rel::MoreGeneral) return Rel::MoreSpecific;
  if (r == Rel::MoreSpecific) return Rel::MoreGeneral;
  return r;
}

// Relation of two patterns from the relations of their parts (method and path, or two segments).
Rel combine(Rel r1, Rel r2) {
  // Disjoint in either part makes the whole disjoint. Opposite leanings overlap: "/{x}/b" against
  // "/a/{y}" is more general, then more specific, and both match "/a/b" while each also matches
  // paths the other does not.
  switch (r1) {
    case Rel::Equivalent:
      return r2;
    case Rel::Disjoint:
      return Rel::Disjoint;
    case Rel::Overlaps:
      return r2 == Rel::Disjoint ? Rel::Disjoint : Rel::Overlaps;
    case Rel::MoreGeneral:
    case Rel::MoreSpecific:
      if (r2 == Rel::Equivalent) return r1;
      if (r2 == inverse(r1)) return Rel::Overlaps;
      // Here r2 equals r1, or is Overlaps or Disjoint, and in each case it decides the result.
      return r2;
  }
  return Rel::Disjoint;
}

// An empty method admits every method, and GET also admits HEAD, as in admitsMethod; the two must
// stay in agreement.
Rel compareMethods(std::string_view a, std::string_view b) {
  if (a == b) return Rel::Equivalent;
  if (a.empty()) return Rel::MoreGeneral;
  if (b.empty()) return Rel::MoreSpecific;
  if (a == "GET" && b == "HEAD") return Rel::MoreGeneral;
  if (a == "HEAD" && b == "GET") return Rel::MoreSpecific;
  return Rel::Disjoint;
}

}  // namespace

// Splits before decoding, so an escaped slash stays inside its segment: "/a%2Fb/" gives "a/b" and
// then the slash segment. Each start is an offset into the escaped path, which matches() uses to
// cut out the rest.
MatchPath::MatchPath(std::string_view escapedPath) : path_(escapedPath) {
  std::size_t pos = 0;
  while (pos < path_.size()) {
    if (pos + 1 == path_.size()) {  // a trailing slash, or the root
      segments_.push_back(Segment{"/", path_.size(), true});
      break;
    }
    std::size_t start = pos + 1;
    std::size_t end = path_.find('/', start);
    if (end == std::string::npos) end = path_.size();
    segments_.push_back(Segment{unescapeOrKeep(std::string_view(path_).substr(start, end - start)), start, false});
    pos = end;
  }
}

// Gives an empty view for the root or an empty path; otherwise the view points into this object
// and must not outlive it.
std::string_view MatchPath::firstSegment() const {
  return segments_.empty() || segments_.front().slash ? std::string_view() : std::string_view(segments_.front().text);
}

Result<RoutePattern> RoutePattern::parse(std::string_view text) {
  RoutePattern p;
  p.text_ = std::string(text);
  auto bad = [&](std::string_view why) { return fail("pattern \"" + p.text_ + "\": " + std::string(why)); };
  std::string_view rest = text;
  if (std::size_t blank = rest.find_first_of(" \t"); blank != std::string_view::npos) {
    p.method_ = std::string(rest.substr(0, blank));
    rest = rest.substr(blank);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (p.method_.empty() ||
        !std::all_of(p.method_.begin(), p.method_.end(), [](unsigned char c) { return isTokenChar(c); })) {
      return bad("invalid method");
    }
  }
  // From here on rest starts with a slash at the top of each loop pass, and a successful parse
  // holds at least one segment, which front() and back() in other methods rely on.
  if (rest.empty() || rest.front() != '/') return bad("path must begin with /");
  std::set<std::string, std::less<>> names;
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the slash
    if (rest.empty()) {
      // A pattern ending in a slash takes everything below it; the empty name tells matches() to
      // record no value.
      p.segments_.push_back(Segment{"", true, true, false});
      break;
    }
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (seg.find('{') == std::string_view::npos) {
      p.segments_.push_back(Segment{unescapeOrKeep(seg), false, false, false});
      continue;
    }
    // A wildcard must fill its whole segment, so "a{x}" is refused. A lone "{" fails too, which
    // leaves at least two characters for the substr below.
    if (seg.front() != '{' || seg.back() != '}') return bad("bad wildcard segment");
    std::string_view name = seg.substr(1, seg.size() - 2);
    if (name == "$") {
      if (!rest.empty()) return bad("{$} not at end");
      // Same text and slash flag as the closing segment of a MatchPath, so the plain comparison in
      // matches() pairs them.
      p.segments_.push_back(Segment{"/", false, false, true});
      break;
    }
    const bool multi = name.ends_with("...");
    if (multi) name.remove_suffix(3);
    if (multi && !rest.empty()) return bad("{...} wildcard not at end");
    // "{...}" ends up here with an empty name and is refused.
    if (!isWildcardName(name)) return bad("bad wildcard name");
    if (!names.emplace(name).second) return bad("duplicate wildcard name");
    p.segments_.push_back(Segment{std::string(name), true, multi, false});
  }
  return p;
}

bool RoutePattern::admitsMethod(std::string_view method) const {
  return method_.empty() || method_ == method || (method_ == "GET" && method == "HEAD");
}

bool RoutePattern::matches(const MatchPath& path, PathValues* values) const {
  PathValues found;
  const auto& segs = path.segments_;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const Segment& ps = segments_[i];
    // A closing multi wildcard needs a segment to stand on as well: "/a/" matches "/a/" and "/a/b"
    // but not "/a".
    if (i >= segs.size()) return false;
    const MatchPath::Segment& rs = segs[i];
    if (ps.multi) {
      if (!ps.text.empty()) {
        // Cut from the escaped path and then decoded, so "/f/{p...}" on "/f/a%2Fb/c" yields
        // "a/b/c". For a closing slash, start is the path's size and the value is empty.
        found.emplace_back(ps.text, unescapeOrKeep(std::string_view(path.path_).substr(rs.start)));
      }
      break;
    }
    if (ps.wild) {
      if (rs.slash) return false;
      found.emplace_back(ps.text, rs.text);
    } else if (ps.slash != rs.slash || ps.text != rs.text) {
      return false;
    }
    // Without a multi wildcard at the end, the path may have no segments left over.
    if (i + 1 == segments_.size() && segs.size() != segments_.size()) return false;
  }
  // Values are handed over only on success; after a failed match the caller's list is unchanged.
  if (values) *values = std::move(found);
  return true;
}

// Meant for a path that already matches, as a pattern without a multi wildcard answers true
// unchecked. The pattern "/a/" has two segments, so "/a/" with two slashes is exact and "/a/b/"
// with three is not.
bool RoutePattern::matchesExactly(std::string_view path) const {
  if (!segments_.back().multi) return true;
  if (!path.ends_with('/')) return false;
  return segments_.size() == static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

// Null when the pattern starts with a wildcard or {$}; otherwise the pointer is into this
// pattern's own segments.
const std::string* RoutePattern::leadingLiteral() const {
  const Segment& first = segments_.front();
  return first.wild || first.multi || first.slash ? nullptr : &first.text;
}

PatternRelation RoutePattern::compare(const RoutePattern& other) const {
  return combine(compareMethods(method_, other.method_), comparePaths(other));
}

PatternRelation RoutePattern::comparePaths(const RoutePattern& other) const {
  auto compareSegments = [](const Segment& s1, const Segment& s2) {
    if (s1.multi && s2.multi) return Rel::Equivalent;
    if (s1.multi) return Rel::MoreGeneral;
    if (s2.multi) return Rel::MoreSpecific;
    if (s1.wild && s2.wild) return Rel::Equivalent;
    if (s1.wild) return s2.slash ? Rel::Disjoint : Rel::MoreGeneral;  // {name} never takes the trailing slash
    if (s2.wild) return s1.slash ? Rel::Disjoint : Rel::MoreSpecific;
    return s1.slash == s2.slash && s1.text == s2.text ? Rel::Equivalent : Rel::Disjoint;
  };
  const auto& a = segments_;
  const auto& b = other.segments_;
  const bool aMulti = a.back().multi, bMulti = b.back().multi;
  // Each pattern then matches one fixed number of segments, and the numbers differ.
  if (a.size() != b.size() && !aMulti && !bMulti) return Rel::Disjoint;
  Rel rel = Rel::Equivalent;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    rel = combine(rel, compareSegments(a[i], b[i]));
    if (rel == Rel::Disjoint) return rel;
  }
  if (a.size() == b.size()) return rel;
  // The shorter pattern's multi wildcard covers the other's extra segments: "/a/" against "/a/b/c"
  // is more general.
  if (a.size() < b.size() && aMulti) return combine(rel, Rel::MoreGeneral);
  if (b.size() < a.size() && bMulti) return combine(rel, Rel::MoreSpecific);
  // Only the longer pattern ends in a multi wildcard here, and it needs more segments than the
  // shorter one can match, as with "/a" and "/a/".
  return Rel::Disjoint;
}

}  // namespace vt::http
