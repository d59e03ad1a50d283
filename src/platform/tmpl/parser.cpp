/*
 * Builds parse trees from the lexer's tokens by recursive descent, with the file's own template
 * first and the ones it defines after it. Node lists call into actions, actions into pipelines,
 * commands and operands, and control structures back into node lists, all advancing one token
 * cursor. Names are resolved on the way: variables become slots of the current frame and functions
 * become pointers, so an unknown name fails here and not at execution. Each template body gets a
 * fresh frame while the enclosing one is set aside. The first error is passed up and ends the
 * parse.
 */
#include "platform/tmpl/parser.h"

#include <algorithm>

#include "platform/base/format.h"
#include "platform/tmpl/builtins.h"
#include "platform/tmpl/lexer.h"

namespace vt::tmpl {

namespace {

using T = Token::Type;

// Bounds recursion on hostile input (nested parentheses and control structures).
constexpr int kMaxDepth = 200;

// Tells the caller of list() what ended it. For Eof the End token is still current. For End and
// Else the whole tag has been consumed. For ElseIf and ElseWith the keyword is consumed, but the
// pipeline after it is left for branch() to parse.
enum class Stop { Eof, End, Else, ElseIf, ElseWith };

// One instance parses one file, since run() moves templates_ out. tokens_ is not modified while
// parsing, so references from tok() and next() stay valid as the cursor moves.
class Parser {
 public:
  Parser(std::string_view file, std::vector<Token> tokens, const FunctionTable& functions)
      : file_(file), tokens_(std::move(tokens)), functions_(functions) {}

  vt::Result<std::vector<Template>> run() {
    Template top;
    top.name = std::string(file_);
    top.file = std::string(file_);
    templates_.push_back(top);  // the file's own body goes first; a define may fill it meanwhile
    startFrame();
    auto body = list(true);
    if (!body) return std::unexpected(body.error());
    if (body->second != Stop::Eof) return error(tok().line, "unexpected {{end}} or {{else}}");
    top.body = std::move(body->first);
    top.frameSize = frame_.nextSlot;
    // The reference is taken after parsing, because blocks and defines push into templates_ and
    // can move its elements.
    Template& own = templates_.front();
    // The file's own text and a define carrying the file's name compete for the first entry.
    // Content in both is an error. When the file has only whitespace around its defines, such a
    // define stays in place.
    if (!isEmptyTree(own.body) && !isEmptyTree(top.body))
      return error(1, vt::strf("multiple definition of template \"%s\"", top.name.c_str()));
    if (isEmptyTree(own.body)) own = std::move(top);
    return std::move(templates_);
  }

 private:
  // Variables of one template body, with the innermost scope last. rangeDepth counts the range
  // bodies open in this frame, so a block inside a range starts again at 0 and cannot break out of
  // that range.
  struct Frame {
    std::vector<std::vector<std::pair<std::string, int>>> scopes;
    int nextSlot = 1;
    int rangeDepth = 0;
  };

  std::string_view file_;
  std::vector<Token> tokens_;
  const FunctionTable& functions_;
  size_t pos_ = 0;
  // Counts open node lists and parentheses together against kMaxDepth.
  int depth_ = 0;
  Frame frame_;
  std::vector<Template> templates_;

  const Token& tok() const { return tokens_[pos_]; }
  // Neither peek() nor next() goes past the last token; on the End token, next() returns it again.
  // This needs a non-empty list, which lex() guarantees.
  const Token& peek(size_t ahead = 1) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  const Token& next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  bool isKeyword(const Token& t, std::string_view word) const { return t.type == T::Identifier && t.text == word; }

  std::unexpected<Error> error(int line, const std::string& message) const {
    return vt::fail(
        vt::strf("template: %.*s:%d: %s", static_cast<int>(file_.size()), file_.data(), line, message.c_str()));
  }

  static std::string describe(const Token& t) {
    switch (t.type) {
      case T::Close:
        return "}}";
      case T::End:
        return "EOF";
      case T::String:
        return "\"" + t.text + "\"";
      default:
        return t.text;
    }
  }

  void startFrame() {
    frame_ = Frame{};
    frame_.scopes.push_back({{"$", 0}});
  }

  // Slots are not reused when a scope closes, so nextSlot ends up as the frame size the template
  // needs. Declaring $x twice at the start of a body takes slots 1 and 2.
  int declare(const std::string& name) {
    int slot = frame_.nextSlot++;
    frame_.scopes.back().emplace_back(name, slot);
    return slot;
  }

  // Searches from the innermost scope outwards and from the newest name back, so a redeclared
  // variable hides the earlier one. Returns -1 for an unknown name.
  int lookup(std::string_view name) const {
    for (auto scope = frame_.scopes.rbegin(); scope != frame_.scopes.rend(); ++scope)
      for (auto var = scope->rbegin(); var != scope->rend(); ++var)
        if (var->first == name) return var->second;
    return -1;
  }

  vt::Status expect(T type, std::string_view context) {
    if (tok().type != type)
      return error(tok().line, vt::strf("unexpected %s in %.*s", describe(tok()).c_str(),
                                        static_cast<int>(context.size()), context.data()));
    next();
    return {};
  }

  // Parses nodes up to {{end}}, {{else}} or the end of input.
  vt::Result<std::pair<NodeList, Stop>> list(bool topLevel) {
    if (++depth_ > kMaxDepth) return error(tok().line, "nesting too deep");
    NodeList nodes;
    while (true) {
      const Token& t = tok();
      if (t.type == T::End) break;
      if (t.type == T::Text) {
        nodes.push_back(Node{t.line, TextNode{t.text}});
        next();
        continue;
      }
      int line = t.line;
      next();  // the opening delimiter
      const Token& word = tok();
      if (isKeyword(word, "end") || isKeyword(word, "else")) {
        bool isElse = word.text == "else";
        next();
        Stop stop = Stop::End;
        if (isElse) {
          stop = isKeyword(tok(), "if") ? Stop::ElseIf : isKeyword(tok(), "with") ? Stop::ElseWith : Stop::Else;
          if (stop != Stop::Else) next();
        }
        if (stop == Stop::End || stop == Stop::Else)
          if (auto ok = expect(T::Close, isElse ? "else" : "end"); !ok) return std::unexpected(ok.error());
        --depth_;
        return std::pair{std::move(nodes), stop};
      }
      if (isKeyword(word, "define")) {
        // Bodies of defines are parsed with topLevel false too, so a define inside another define
        // is refused, while a block may appear at any level.
        if (!topLevel) return error(line, "unexpected {{define}} inside a control structure");
        next();
        if (auto ok = define(line); !ok) return std::unexpected(ok.error());
        continue;
      }
      auto node = action(line);
      if (!node) return std::unexpected(node.error());
      nodes.push_back(std::move(*node));
    }
    --depth_;
    return std::pair{std::move(nodes), Stop::Eof};
  }

  vt::Result<Node> action(int line) {
    const Token& word = tok();
    if (isKeyword(word, "if")) return next(), branch(line, BranchNode::Kind::If);
    if (isKeyword(word, "with")) return next(), branch(line, BranchNode::Kind::With);
    if (isKeyword(word, "range")) return next(), branch(line, BranchNode::Kind::Range);
    if (isKeyword(word, "template")) return next(), call(line);
    if (isKeyword(word, "block")) return next(), block(line);
    if (isKeyword(word, "break") || isKeyword(word, "continue")) {
      bool isBreak = word.text == "break";
      next();
      if (frame_.rangeDepth == 0)
        return error(line, vt::strf("{{%s}} outside {{range}}", isBreak ? "break" : "continue"));
      if (auto ok = expect(T::Close, isBreak ? "break" : "continue"); !ok) return std::unexpected(ok.error());
      return Node{line, LoopJumpNode{isBreak}};
    }
    auto p = pipeline("command", T::Close, false);
    if (!p) return std::unexpected(p.error());
    return Node{line, ActionNode{std::move(*p), {}}};
  }

  vt::Result<Node> branch(int line, BranchNode::Kind kind) {
    const char* name = kind == BranchNode::Kind::If ? "if" : kind == BranchNode::Kind::With ? "with" : "range";
    // This scope holds variables declared in the pipeline and stays open through the else part, so
    // {{with $x := .A}} makes $x visible in both parts. The body and the else part each get a
    // further scope of their own.
    frame_.scopes.emplace_back();
    auto p = pipeline(name, T::Close, kind == BranchNode::Kind::Range);
    if (!p) return std::unexpected(p.error());
    BranchNode b{kind, std::move(*p), {}, {}};
    // Raised for the body alone: a break in the else part of a range belongs to an outer range, or
    // is an error if there is none.
    if (kind == BranchNode::Kind::Range) ++frame_.rangeDepth;
    frame_.scopes.emplace_back();
    auto body = list(false);
    frame_.scopes.pop_back();
    if (kind == BranchNode::Kind::Range) --frame_.rangeDepth;
    if (!body) return std::unexpected(body.error());
    b.body = std::move(body->first);
    Stop stop = body->second;
    if (stop == Stop::Eof) return error(line, vt::strf("unexpected EOF: {{%s}} has no {{end}}", name));
    bool chain = (stop == Stop::ElseIf && kind == BranchNode::Kind::If) ||
                 (stop == Stop::ElseWith && kind == BranchNode::Kind::With);
    if (stop == Stop::ElseIf || stop == Stop::ElseWith) {
      if (!chain)
        return error(line, vt::strf("unexpected {{else %s}} in {{%s}}", stop == Stop::ElseIf ? "if" : "with", name));
      // {{else if x}} is an {{if}} nested in the else part, sharing its {{end}}.
      auto nested = branch(tok().line, kind);
      if (!nested) return std::unexpected(nested.error());
      b.otherwise.push_back(std::move(*nested));
    } else if (stop == Stop::Else) {
      frame_.scopes.emplace_back();
      auto otherwise = list(false);
      frame_.scopes.pop_back();
      if (!otherwise) return std::unexpected(otherwise.error());
      // A second {{else}} and a missing {{end}} both end up here.
      if (otherwise->second != Stop::End)
        return error(line, vt::strf("expected {{end}} after {{else}} of {{%s}}", name));
      b.otherwise = std::move(otherwise->first);
    }
    frame_.scopes.pop_back();
    return Node{line, std::move(b)};
  }

  vt::Result<std::string> templateName(std::string_view context) {
    if (tok().type != T::String)
      return error(tok().line, vt::strf("unexpected %s in %.*s: expected a quoted name", describe(tok()).c_str(),
                                        static_cast<int>(context.size()), context.data()));
    return next().text;
  }

  vt::Result<Node> call(int line) {
    auto name = templateName("template clause");
    if (!name) return std::unexpected(name.error());
    CallNode c{std::move(*name), nullptr, nullptr};
    // When data is given, pipeline() consumes the closing delimiter; otherwise it is consumed here
    // and the pipeline stays null.
    if (tok().type != T::Close) {
      auto p = pipeline("template clause", T::Close, false);
      if (!p) return std::unexpected(p.error());
      c.pipeline = std::move(*p);
    } else {
      next();
    }
    return Node{line, std::move(c)};
  }

  // Parses a template body up to its {{end}} in a fresh variable frame and adds it to the set.
  vt::Status defineBody(int line, std::string name) {
    // Setting the enclosing frame aside hides outer variables from the body and gives it its own
    // slot numbering. The frame is put back before the result is examined, so a failure restores
    // it too.
    Frame saved = std::move(frame_);
    startFrame();
    auto body = list(false);
    Frame own = std::move(frame_);
    frame_ = std::move(saved);
    if (!body) return std::unexpected(body.error());
    if (body->second != Stop::End)
      return error(line, vt::strf("unexpected EOF: {{define \"%s\"}} has no {{end}}", name.c_str()));
    Template t;
    t.name = std::move(name);
    t.file = std::string(file_);
    t.body = std::move(body->first);
    t.frameSize = own.nextSlot;
    // A name has one entry in templates_. A non-empty definition replaces an empty one in place,
    // an empty one is dropped, and two non-empty ones are an error. The file's own entry takes
    // part, so a define with the file's name fills it.
    for (auto& earlier : templates_) {
      if (earlier.name != t.name) continue;
      if (!isEmptyTree(earlier.body) && !isEmptyTree(t.body))
        return error(line, vt::strf("multiple definition of template \"%s\"", t.name.c_str()));
      if (!isEmptyTree(t.body)) earlier = std::move(t);
      return {};
    }
    templates_.push_back(std::move(t));
    return {};
  }

  vt::Status define(int line) {
    auto name = templateName("define clause");
    if (!name) return std::unexpected(name.error());
    if (auto ok = expect(T::Close, "define clause"); !ok) return ok;
    return defineBody(line, std::move(*name));
  }

  vt::Result<Node> block(int line) {
    auto name = templateName("block clause");
    if (!name) return std::unexpected(name.error());
    // The block's data pipeline belongs to the enclosing frame, so it must be parsed before
    // defineBody() swaps that frame out.
    auto p = pipeline("block clause", T::Close, false);
    if (!p) return std::unexpected(p.error());
    if (auto ok = defineBody(line, *name); !ok) return std::unexpected(ok.error());
    return Node{line, CallNode{std::move(*name), std::move(*p), nullptr}};
  }

  // Parses an optional declaration and then commands separated by pipes. It consumes the end token
  // itself, so callers must not expect the delimiter again.
  vt::Result<std::shared_ptr<const Pipeline>> pipeline(std::string_view context, T end, bool isRange) {
    auto p = std::make_shared<Pipeline>();
    int line = tok().line;
    // Declarations: $x := ..., $x = ..., and in range $i, $v := ...
    if (tok().type == T::Variable) {
      // A leading variable may start a declaration or be a plain operand, as in {{$x | f}}. If
      // neither := nor = follows, the cursor goes back and command() reads the variable again.
      size_t save = pos_;
      std::vector<std::string> names{tok().text};
      next();
      if (isRange && tok().type == T::Comma && peek().type == T::Variable) {
        next();
        names.push_back(next().text);
      }
      // Two variables are accepted with := but not with =. A := makes a new slot for each name,
      // while = needs a variable that is already in scope.
      if (tok().type == T::Declare || (tok().type == T::Assign && names.size() == 1)) {
        p->assigns = tok().type == T::Assign;
        next();
        for (const auto& name : names) {
          int slot = p->assigns ? lookup(name) : declare(name);
          if (slot < 0) return error(line, vt::strf("undefined variable \"%s\"", name.c_str()));
          p->declared.push_back(slot);
        }
      } else {
        pos_ = save;
      }
    }
    while (true) {
      auto c = command(end);
      if (!c) return std::unexpected(c.error());
      // An empty command, as in {{}}, comes back as a Value without operands. Rejecting it first
      // makes args.front() valid in the next check, which refuses .A | .B because a piped value
      // needs a function to receive it.
      if (c->args.empty() && c->kind == Command::Kind::Value)
        return error(line, vt::strf("missing value for %.*s", static_cast<int>(context.size()), context.data()));
      if (!p->commands.empty() && c->kind == Command::Kind::Value)
        return error(line, vt::strf("can't give argument to non-function %s", c->args.front().source.c_str()));
      p->commands.push_back(std::move(*c));
      if (tok().type == T::Pipe) {
        next();
        continue;
      }
      if (tok().type == end) {
        next();
        break;
      }
      return error(tok().line, vt::strf("unexpected %s in %.*s", describe(tok()).c_str(),
                                        static_cast<int>(context.size()), context.data()));
    }
    return std::shared_ptr<const Pipeline>(std::move(p));
  }

  // Resolves a function name to a command head.
  vt::Result<Command> function(const Token& t) {
    Command c;
    c.name = t.text;
    // The caller's table is searched first, so its entries take precedence over "and", "or" and
    // the builtins. The command keeps a pointer into that table, which must therefore outlive the
    // parsed templates.
    if (auto it = functions_.find(t.text); it != functions_.end()) {
      c.kind = Command::Kind::Call;
      c.function = &it->second;
    } else if (t.text == "and" || t.text == "or") {
      c.kind = t.text == "and" ? Command::Kind::And : Command::Kind::Or;
    } else if (const Function* builtin = findBuiltin(t.text)) {
      c.kind = Command::Kind::Call;
      c.function = builtin;
    } else {
      return error(t.line, vt::strf("function \"%s\" not defined", t.text.c_str()));
    }
    return c;
  }

  // Reads operands until a pipe or the end token. A leading function name becomes the head and
  // collects arguments, whose number is not checked here. Without one the command is a Value with
  // a single operand, so .A .B is an error.
  vt::Result<Command> command(T end) {
    Command c;
    bool first = true;
    while (tok().type != T::Pipe && tok().type != end) {
      if (first && tok().type == T::Identifier && !isLiteralWord(tok().text)) {
        auto f = function(tok());
        if (!f) return std::unexpected(f.error());
        next();
        c = std::move(*f);
        first = false;
        continue;
      }
      if (!first && c.kind == Command::Kind::Value)
        return error(tok().line, vt::strf("can't give argument to non-function %s", c.args.front().source.c_str()));
      auto o = operand();
      if (!o) return std::unexpected(o.error());
      c.args.push_back(std::move(*o));
      first = false;
    }
    // nil is refused as a whole command but accepted as an argument, as in f .A nil. The string
    // "nil" is not caught, because its source includes the quotes.
    if (c.kind == Command::Kind::Value && c.args.size() == 1 && c.args[0].kind == Operand::Kind::Literal &&
        c.args[0].source == "nil")
      return error(tok().line, "nil is not a command");
    return c;
  }

  static bool isLiteralWord(std::string_view w) { return w == "true" || w == "false" || w == "nil"; }

  void fieldChain(Operand& o) {
    // A field joins the term when no space separates them: $x.A.B is one operand with the chain A,
    // B, while f $x .A passes two arguments.
    while (tok().type == T::Field && !tok().spaceBefore) {
      o.chain.push_back(tok().text);
      o.source += "." + tok().text;
      next();
    }
  }

  vt::Result<Operand> operand() {
    const Token& t = tok();
    Operand o;
    o.source = t.text;
    switch (t.type) {
      case T::Field:
        o.kind = Operand::Kind::Field;
        o.source = "." + t.text;
        o.chain.push_back(t.text);
        next();
        fieldChain(o);
        return o;
      case T::Dot:
        next();
        o.kind = Operand::Kind::Dot;
        if (tok().type == T::Field && !tok().spaceBefore) return error(t.line, "unexpected . after term \".\"");
        return o;
      case T::Variable: {
        int slot = lookup(t.text);
        if (slot < 0) return error(t.line, vt::strf("undefined variable \"%s\"", t.text.c_str()));
        next();
        o.kind = Operand::Kind::Variable;
        o.slot = slot;
        fieldChain(o);
        return o;
      }
      case T::String:
      case T::Number: {
        o.kind = Operand::Kind::Literal;
        o.literal = t.type == T::String ? Value(t.text) : t.value;
        if (t.type == T::String) o.source = "\"" + t.text + "\"";
        next();
        if (tok().type == T::Field && !tok().spaceBefore) return error(t.line, "unexpected . after term " + o.source);
        return o;
      }
      case T::Identifier: {
        if (isLiteralWord(t.text)) {
          o.kind = Operand::Kind::Literal;
          o.literal = t.text == "nil" ? Value() : Value(t.text == "true");
          next();
          return o;
        }
        // A function named as an argument is called without arguments.
        auto f = function(t);
        if (!f) return std::unexpected(f.error());
        next();
        // The function is wrapped in a pipeline of one command, so f g .A calls f with the result
        // of g and with .A. Passing .A to g takes parentheses: f (g .A).
        auto p = std::make_shared<Pipeline>();
        p->commands.push_back(std::move(*f));
        o.kind = Operand::Kind::Pipeline;
        o.pipeline = std::move(p);
        return o;
      }
      case T::LParen: {
        int line = t.line;
        next();
        // Nested parentheses recurse through pipeline() and command() without passing through
        // list(), so they are counted here.
        if (++depth_ > kMaxDepth) return error(line, "nesting too deep");
        auto p = pipeline("parenthesized pipeline", T::RParen, false);
        --depth_;
        if (!p) return std::unexpected(p.error());
        o.kind = Operand::Kind::Pipeline;
        o.pipeline = std::move(*p);
        o.source = "(...)";
        fieldChain(o);
        return o;
      }
      default:
        return error(t.line, vt::strf("unexpected %s in operand", describe(t).c_str()));
    }
  }
};

}  // namespace

// True when the body holds nothing but whitespace text, and for an empty list. The lexer drops
// comments, so a body of comments and whitespace counts as empty.
bool isEmptyTree(const NodeList& body) {
  return std::all_of(body.begin(), body.end(), [](const Node& n) {
    auto text = std::get_if<TextNode>(&n.v);
    return text && text->text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
  });
}

// The templates copy the text they keep, so file and text need to stay valid only during this
// call.
vt::Result<std::vector<Template>> parseTemplates(std::string_view file, std::string_view text,
                                                 const FunctionTable& functions) {
  auto tokens = lex(file, text);
  if (!tokens) return std::unexpected(tokens.error());
  return Parser(file, std::move(*tokens), functions).run();
}

}  // namespace vt::tmpl
