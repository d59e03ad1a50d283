#pragma once
// Where in an HTML document a point of a template lies, and how text moves that point.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/tmpl/node.h"

namespace vt::tmpl {

enum class State : uint8_t {
  Text,
  Tag,
  AttrName,
  AfterName,
  BeforeValue,
  HtmlComment,
  Rcdata,
  Attr,
  Url,
  Js,
  JsDqStr,
  JsSqStr,
  JsBqStr,
  JsRegexp,
  JsBlockComment,
  JsLineComment,
  Css,
  CssDqStr,
  CssSqStr,
  CssDqUrl,
  CssSqUrl,
  CssUrl,
  CssBlockComment,
  CssLineComment,
};
enum class Delim : uint8_t { None, DoubleQuote, SingleQuote, SpaceOrTagEnd };
enum class UrlPart : uint8_t { None, PreQuery, QueryOrFrag, Unknown };
// Whether a '/' in script would start a regular expression or be a division.
enum class JsCtx : uint8_t { Regexp, DivOp, Unknown };
enum class AttrKind : uint8_t { None, Script, ScriptType, Style, Url };
enum class Element : uint8_t { None, Script, Style, Textarea, Title };

struct Context {
  State state = State::Text;
  Delim delim = Delim::None;
  UrlPart urlPart = UrlPart::None;
  JsCtx jsCtx = JsCtx::Regexp;
  AttrKind attr = AttrKind::None;
  Element element = Element::None;

  bool operator==(const Context&) const = default;
  uint64_t key() const {
    return uint64_t(state) | uint64_t(delim) << 8 | uint64_t(urlPart) << 16 | uint64_t(jsCtx) << 24 |
           uint64_t(attr) << 32 | uint64_t(element) << 40;
  }
  std::string describe() const;
};

// How an attribute's value is read, from its lower-case name.
AttrKind attrKind(std::string name);

// Runs the HTML state machine over template text, appending to `out` the text as it is to be
// written (comments dropped, a '<' that opens no tag escaped). Errors are bare messages.
vt::Result<Context> escapeText(Context c, std::string_view text, std::string& out);

// The escapers an action needs at `c`; `c` becomes the context after the action's output.
vt::Result<EscapeChain> escapersFor(Context& c);

// The context two branches leave together, or nothing when they cannot be reconciled.
std::optional<Context> join(Context a, Context b);

}  // namespace vt::tmpl
