#include "platform/tmpl/executor.h"

#include <algorithm>
#include <boost/container/small_vector.hpp>

#include "platform/base/format.h"
#include "platform/tmpl/escape.h"

namespace vt::tmpl {

namespace {

// Template calls nest at most this deep, so runaway recursion fails instead of exhausting the stack.
constexpr int kMaxCallDepth = 1000;

const Value kNull;
// The one field of a viewer's placeholder, named so that no page data can hold it by chance.
constexpr std::string_view kViewerValueField = "\x01viewer";

enum class Flow { Normal, Break, Continue };

// An error located at a node, already in its final form.
struct Located {
  std::string message;
};

class Executor {
 public:
  explicit Executor(std::string& out) : out_(out) {}
  // A parted render: calls of viewer parts become pieces.
  Executor(std::string& out, std::vector<PartedRender::Piece>& pieces) : out_(out), pieces_(&pieces) {}
  // A part run for one viewer: placeholders take the viewer's values.
  Executor(std::string& out, const Map& viewer) : out_(out), viewer_(&viewer) {}

  vt::Status call(const Template& t, const Value& dot) {
    if (++depth_ > kMaxCallDepth)
      return vt::fail(vt::strf("template: %s: exceeded maximum template depth (%d)", t.file.c_str(), kMaxCallDepth));
    Frame frame{&t, Vars(static_cast<size_t>(t.frameSize)), 0};
    frame.vars[0] = dot;
    auto flow = list(frame, t.body, dot);
    --depth_;
    if (!flow) return std::unexpected(flow.error());
    return {};
  }

 private:
  // Most templates declare a few variables: a call's frame then stays on the stack.
  using Vars = boost::container::small_vector<Value, 8>;
  struct Frame {
    const Template* t;
    Vars vars;
    int line;  // of the node being run, for error messages
  };

  std::string& out_;
  std::vector<PartedRender::Piece>* pieces_ = nullptr;
  const Map* viewer_ = nullptr;
  int makingPartArg_ = 0;  // evaluating the argument of a part's call: placeholders pass as they are
  int depth_ = 0;

  // A viewer's placeholder read from the data: the viewer's value when running a part, itself in a
  // part's argument, an error anywhere else.
  vt::Result<const Value*> resolved(const Frame& f, const Value* v) const {
    const std::string* key = viewerValueKey(*v);
    if (!key) return v;
    if (viewer_) {
      auto it = viewer_->find(*key);
      return it == viewer_->end() ? &kNull : &it->second;
    }
    if (makingPartArg_ > 0) return v;
    return error(f, vt::strf("the viewer's value %s is read outside a viewer part", key->c_str()));
  }

  // A part's call in a parted render: the text so far, then the part with its argument.
  vt::Result<Flow> partPiece(Frame& f, const CallNode& c, const Value& dot) {
    Value scratch;
    const Value* arg = &kNull;
    if (c.pipeline) {
      ++makingPartArg_;
      auto v = pipeline(f, *c.pipeline, dot, scratch, true);
      --makingPartArg_;
      if (!v) return std::unexpected(v.error());
      arg = *v;
    }
    pieces_->push_back({.text = std::move(out_), .part = c.target, .arg = *arg});
    out_.clear();
    return Flow::Normal;
  }

  std::unexpected<Error> error(const Frame& f, const std::string& message) const {
    return vt::fail(vt::strf("template: %s:%d: executing \"%s\": %s", f.t->file.c_str(), f.line, f.t->name.c_str(),
                             message.c_str()));
  }

  vt::Result<Flow> list(Frame& f, const NodeList& nodes, const Value& dot) {
    for (const Node& node : nodes) {
      auto flow = this->node(f, node, dot);
      if (!flow || *flow != Flow::Normal) return flow;
    }
    return Flow::Normal;
  }

  vt::Result<Flow> node(Frame& f, const Node& node, const Value& dot) {
    if (auto text = std::get_if<TextNode>(&node.v)) {
      out_ += text->text;
      return Flow::Normal;
    }
    f.line = node.line;
    if (auto action = std::get_if<ActionNode>(&node.v)) {
      Value scratch;
      auto v = pipeline(f, *action->pipeline, dot, scratch, true);
      if (!v) return std::unexpected(v.error());
      if (action->pipeline->declared.empty()) writeEscaped(**v, action->escape, out_);
      return Flow::Normal;
    }
    if (auto branch = std::get_if<BranchNode>(&node.v)) return this->branch(f, *branch, dot);
    if (auto c = std::get_if<CallNode>(&node.v)) {
      if (!c->target) return error(f, vt::strf("no such template \"%s\"", c->name.c_str()));
      if (pieces_ && c->name.starts_with(kViewerPartPrefix)) return partPiece(f, *c, dot);
      Value scratch;
      const Value* arg = &kNull;
      if (c->pipeline) {
        auto v = pipeline(f, *c->pipeline, dot, scratch, true);
        if (!v) return std::unexpected(v.error());
        arg = *v;
      }
      if (auto ok = call(*c->target, *arg); !ok) return std::unexpected(ok.error());
      return Flow::Normal;
    }
    return std::get<LoopJumpNode>(node.v).isBreak ? Flow::Break : Flow::Continue;
  }

  vt::Result<Flow> branch(Frame& f, const BranchNode& b, const Value& dot) {
    Value scratch;
    bool isRange = b.kind == BranchNode::Kind::Range;
    auto v = pipeline(f, *b.pipeline, dot, scratch, !isRange);
    if (!v) return std::unexpected(v.error());
    if (b.kind == BranchNode::Kind::If) return list(f, (*v)->truthy() ? b.body : b.otherwise, dot);
    // Own the value: the body may reassign the variable it came from.
    Value subject = **v;
    if (b.kind == BranchNode::Kind::With)
      return subject.truthy() ? list(f, b.body, subject) : list(f, b.otherwise, dot);
    return range(f, b, subject, dot);
  }

  // The key (an index or a map key) becomes a value only for a range that declares it.
  template <class Key>
  vt::Result<Flow> iteration(Frame& f, const BranchNode& b, const Key& key, const Value& item) {
    const auto& declared = b.pipeline->declared;
    if (declared.size() == 1) f.vars[static_cast<size_t>(declared[0])] = item;
    if (declared.size() == 2) {
      f.vars[static_cast<size_t>(declared[0])] = Value(key);
      f.vars[static_cast<size_t>(declared[1])] = item;
    }
    auto flow = list(f, b.body, item);
    if (!flow) return flow;
    return *flow == Flow::Break ? Flow::Break : Flow::Normal;
  }

  vt::Result<Flow> range(Frame& f, const BranchNode& b, const Value& subject, const Value& dot) {
    bool any = false;
    if (subject.isList()) {
      const List& items = subject.asList();
      for (size_t i = 0; i < items.size(); ++i) {
        any = true;
        auto flow = iteration(f, b, static_cast<int64_t>(i), items[i]);
        if (!flow) return flow;
        if (*flow == Flow::Break) break;
      }
    } else if (subject.isMap()) {
      for (const auto& [key, item] : subject.asMap()) {
        any = true;
        auto flow = iteration(f, b, key, item);
        if (!flow) return flow;
        if (*flow == Flow::Break) break;
      }
    } else if (subject.isInt()) {
      for (int64_t i = 0; i < subject.asInt(); ++i) {
        any = true;
        auto flow = iteration(f, b, i, Value(i));
        if (!flow) return flow;
        if (*flow == Flow::Break) break;
      }
    } else if (!subject.isNull()) {
      return error(f, "range can't iterate over " + subject.print());
    }
    if (!any) return list(f, b.otherwise, dot);
    return Flow::Normal;
  }

  // Evaluates a pipeline; the result lives in the data, in the frame or in `scratch`.
  vt::Result<const Value*> pipeline(Frame& f, const Pipeline& p, const Value& dot, Value& scratch, bool assign) {
    const Value* result = nullptr;
    for (const Command& c : p.commands) {
      auto v = command(f, c, dot, result, scratch);
      if (!v) return v;
      result = *v;
    }
    if (assign)
      for (int slot : p.declared) f.vars[static_cast<size_t>(slot)] = *result;
    return result;
  }

  vt::Result<const Value*> command(Frame& f, const Command& c, const Value& dot, const Value* piped, Value& scratch) {
    if (c.kind == Command::Kind::Value) return operand(f, c.args.front(), dot, scratch);
    if (c.kind == Command::Kind::And || c.kind == Command::Kind::Or) {
      size_t count = c.args.size() + (piped ? 1 : 0);
      if (count == 0) return error(f, vt::strf("wrong number of args for %s: want at least 1 got 0", c.name.c_str()));
      // Stops at the first argument that decides, and yields it.
      Value held;
      for (size_t i = 0; i < count; ++i) {
        const Value* v = piped;
        if (i < c.args.size()) {
          auto r = operand(f, c.args[i], dot, held);
          if (!r) return r;
          v = *r;
        }
        bool decides = c.kind == Command::Kind::And ? !v->truthy() : v->truthy();
        if (decides || i + 1 == count) {
          scratch = Value(*v);
          return &scratch;
        }
      }
    }
    // Most calls take a few arguments: they stay on the stack.
    boost::container::small_vector<Value, 4> args;
    for (const Operand& o : c.args) {
      Value held;
      auto v = operand(f, o, dot, held);
      if (!v) return std::unexpected(v.error());
      // Not a conditional expression: one of a moved and a const operand is a const copy.
      if (*v == &held) {
        args.push_back(std::move(held));
      } else {
        args.push_back(**v);
      }
    }
    // The previous command's result is in scratch, which this call overwrites anyway.
    if (piped == &scratch) {
      args.push_back(std::move(scratch));
    } else if (piped) {
      args.push_back(*piped);
    }
    auto r = (*c.function)(std::span<const Value>(args));
    if (!r) return error(f, vt::strf("error calling %s: %s", c.name.c_str(), r.error().message.c_str()));
    scratch = std::move(*r);
    return resolved(f, &scratch);
  }

  vt::Result<const Value*> operand(Frame& f, const Operand& o, const Value& dot, Value& scratch) {
    const Value* v = nullptr;
    switch (o.kind) {
      case Operand::Kind::Dot:
      case Operand::Kind::Field:
        v = &dot;
        break;
      case Operand::Kind::Variable:
        v = &f.vars[static_cast<size_t>(o.slot)];
        break;
      case Operand::Kind::Literal:
        v = &o.literal;
        break;
      case Operand::Kind::Pipeline: {
        Value inner;
        auto r = pipeline(f, *o.pipeline, dot, inner, true);
        if (!r) return r;
        // Moving keeps the address of anything held inside `inner`'s shared list or map.
        scratch = std::move(inner);
        v = *r == &inner ? &scratch : *r;
        break;
      }
    }
    auto shown = resolved(f, v);
    if (!shown) return shown;
    v = *shown;
    for (const std::string& name : o.chain) {
      if (v->isMap()) {
        shown = resolved(f, &(*v)[name]);
        if (!shown) return shown;
        v = *shown;
      } else if (!v->isNull()) {
        return error(f, vt::strf("can't evaluate field %s in %s", name.c_str(), o.source.c_str()));
      }
    }
    return v;
  }
};

}  // namespace

vt::Status run(const Template& t, const Value& data, std::string& out) { return Executor(out).call(t, data); }

vt::Status runParted(const Template& t, const Value& data, std::vector<PartedRender::Piece>& pieces, std::string& out) {
  return Executor(out, pieces).call(t, data);
}

vt::Status runPart(const Template& part, const Value& arg, const Map& viewer, std::string& out) {
  return Executor(out, viewer).call(part, arg);
}

Value viewerValue(std::string_view key) { return Map{{std::string(kViewerValueField), std::string(key)}}; }

const std::string* viewerValueKey(const Value& value) {
  if (!value.isMap()) return nullptr;
  const Map& map = value.asMap();
  if (map.size() != 1 || map.begin()->first != kViewerValueField) return nullptr;
  const Value& key = map.begin()->second;
  return key.isString() ? &key.asString() : nullptr;
}

Result<std::string> PartedRender::fill(const Map& viewer) const {
  std::string out;
  // The parts are small: a menu, a few buttons' words.
  out.reserve(bytes_ + 4096 + 16 * pieces_.size());
  // A part given the same plain value makes the same text within one page (a page has a pressed
  // state per comment): each is run once.
  struct Made {
    const Template* part;
    Value arg;
    std::string text;
  };
  std::vector<Made> made;
  for (const Piece& piece : pieces_) {
    out += piece.text;
    if (!piece.part) continue;
    const Value* arg = &piece.arg;
    if (const std::string* key = viewerValueKey(*arg)) {
      auto it = viewer.find(*key);
      arg = it == viewer.end() ? &kNull : &it->second;
    }
    const bool plain = !arg->isMap() && !arg->isList();
    auto same = [&](const Made& m) { return m.part == piece.part && m.arg == *arg; };
    if (auto it = std::find_if(made.begin(), made.end(), same); plain && it != made.end()) {
      out += it->text;
      continue;
    }
    const std::size_t start = out.size();
    if (auto ok = runPart(*piece.part, *arg, viewer, out); !ok) return std::unexpected(ok.error());
    if (plain) made.push_back({piece.part, *arg, out.substr(start)});
  }
  return out;
}

}  // namespace vt::tmpl
