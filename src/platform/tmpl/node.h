#pragma once
// Parse trees. Everything execution needs is resolved before it runs: functions are pointers,
// variables are frame slots, field chains are pre-split and template calls point at the linked
// template for their escaping context.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/value.h"
#include "platform/tmpl/set.h"

namespace vt::tmpl {

struct Pipeline;

struct Operand {
  enum class Kind : uint8_t { Dot, Field, Variable, Literal, Pipeline };
  Kind kind = Kind::Dot;
  int slot = 0;                              // Variable
  Value literal;                             // Literal
  std::shared_ptr<const Pipeline> pipeline;  // Pipeline (parenthesised)
  std::vector<std::string> chain;            // field names applied after the term
  std::string source;                        // as written, for error messages
};

struct Command {
  enum class Kind : uint8_t { Value, Call, And, Or };
  Kind kind = Kind::Value;
  const Function* function = nullptr;  // Call
  std::string name;                    // function name, for error messages
  std::vector<Operand> args;           // for Value: exactly one
};

struct Pipeline {
  std::vector<int> declared;  // slots the pipeline's value goes into
  bool assigns = false;       // `=` rather than `:=`
  std::vector<Command> commands;
};

// Output escapers, applied in order to an action's value.
enum class Escaper : uint8_t {
  Html,
  Rcdata,
  Attr,
  AttrUnquoted,
  AttrName,
  UrlFilter,
  UrlNormalize,
  UrlQuery,
  JsValue,
  JsString,
  JsTemplateString,
  JsRegexp,
  CssValue,
  CssString,
  Comment,
};

struct EscapeChain {
  std::array<Escaper, 3> steps{};
  uint8_t size = 0;
  void add(Escaper e) { steps[size++] = e; }
};

struct Node;
using NodeList = std::vector<Node>;
struct Template;

struct TextNode {
  std::string text;
};
struct ActionNode {
  std::shared_ptr<const Pipeline> pipeline;
  EscapeChain escape;  // empty until linked
};
struct BranchNode {
  enum class Kind : uint8_t { If, With, Range };
  Kind kind = Kind::If;
  std::shared_ptr<const Pipeline> pipeline;
  NodeList body;
  NodeList otherwise;  // {{else}} part
};
struct CallNode {
  std::string name;
  std::shared_ptr<const Pipeline> pipeline;  // may be null: dot is then null
  const Template* target = nullptr;          // set when linked; null when undefined
};
struct LoopJumpNode {
  bool isBreak = false;
};

struct Node {
  int line = 0;
  std::variant<TextNode, ActionNode, BranchNode, CallNode, LoopJumpNode> v;
};

struct Template {
  std::string name;
  std::string file;
  int frameSize = 1;  // slot 0 is `$`
  NodeList body;
  bool endsInText = true;  // may be executed on its own
  std::string endContext;  // described, when it does not end in text
};

}  // namespace vt::tmpl
