#pragma once
// Pages rendered once for every viewer of a kind, with the parts that differ per viewer filled in
// per request. A template whose name begins with "viewer_" is such a part, and the page data holds
// a placeholder (viewerValue) wherever a viewer's own value goes. Set::executeParted renders the
// page, leaving each call of a part as it was called; PartedRender::fill runs the parts with the
// placeholders taken from one viewer's values, which gives what Set::execute gives for data that
// holds those values in their places. A placeholder read anywhere but inside a part (or in the
// argument of a part's call) fails the render, so no viewer's value is ever baked into the text
// the viewers share.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

namespace vt::tmpl {

struct Template;

inline constexpr std::string_view kViewerPartPrefix = "viewer_";

// The placeholder of the viewer's value named key.
Value viewerValue(std::string_view key);
// The key a placeholder names; null for any other value.
const std::string* viewerValueKey(const Value& value);

class PartedRender {
 public:
  struct Piece {
    std::string text;                // shared by every viewer
    const Template* part = nullptr;  // then this part, run for each viewer
    Value arg;                       // with the value its call gave it
  };

  // The page for one viewer, whose values the placeholders name by their keys (a missing one is
  // null); a part that fails fails the page.
  Result<std::string> fill(const Map& viewer) const;

  std::size_t bytes() const { return bytes_; }

 private:
  friend class Set;
  std::shared_ptr<const void> program_;  // holds the parts' templates
  std::vector<Piece> pieces_;
  std::size_t bytes_ = 0;  // of the shared text
};

}  // namespace vt::tmpl
