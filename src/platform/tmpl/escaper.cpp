/*
 * Turns a map of templates into a runnable Program by walking each one from the default Context
 * and following how its text, branches and calls change that context. Actions get their escapers
 * from the context they are reached in, and calls are pointed at a copy of the callee made for
 * that same context, so one template can exist in several copies. The walk recurses from a
 * template's nodes into the templates it calls, sharing one table of finished and unfinished
 * copies. The first error ends the walk and no Program is returned.
 */
#include "platform/tmpl/escaper.h"

#include "platform/base/format.h"
#include "platform/tmpl/context.h"

namespace vt::tmpl {

namespace {

class Linker {
 public:
  explicit Linker(const TemplateMap& templates) : templates_(templates), program_(std::make_shared<Program>()) {}

  vt::Result<std::shared_ptr<const Program>> run() {
    for (const auto& [name, source] : templates_) {
      auto entry = derive(name, Context{});
      if (!entry) return std::unexpected(entry.error());
      program_->entries.emplace(name, entry->first);
    }
    // Gives program_ away, so run works once per Linker.
    return std::shared_ptr<const Program>(std::move(program_));
  }

 private:
  struct Derivation {
    Template* copy = nullptr;
    // Set only when inProgress turns false; until then a recursive call is given its own start
    // context instead.
    Context end;
    bool inProgress = true;
    bool recursive = false;
  };

  const TemplateMap& templates_;
  std::shared_ptr<Program> program_;
  std::map<std::pair<std::string, uint64_t>, Derivation> derivations_;
  // Null until derive enters a template, and error dereferences it.
  const Template* current_ = nullptr;

  std::unexpected<Error> error(int line, const std::string& message) const {
    return vt::fail(vt::strf("template: %s:%d: %s", current_->file.c_str(), line, message.c_str()));
  }

  // The copy of `name` entered at `start`, and the context it leaves. Undefined names yield no
  // copy (executing the call fails) and leave the context as it was.
  vt::Result<std::pair<const Template*, Context>> derive(const std::string& name, Context start) {
    auto key = std::pair{name, start.key()};
    if (auto found = derivations_.find(key); found != derivations_.end()) {
      Derivation& d = found->second;
      if (d.inProgress) {
        // A recursive call: assume the template leaves the context it started in, checked below.
        d.recursive = true;
        return std::pair{d.copy, start};
      }
      return std::pair{d.copy, d.end};
    }
    auto source = templates_.find(name);
    if (source == templates_.end()) return std::pair{static_cast<const Template*>(nullptr), start};
    Template& copy = program_->derived.emplace_back(*source->second);
    // Entered before the body is walked, so that a call back to the same name and context finds
    // this copy instead of deriving without end.
    derivations_[key].copy = &copy;
    const Template* caller = current_;
    current_ = &copy;
    auto end = list(start, copy.body);
    current_ = caller;
    if (!end) return std::unexpected(end.error());
    Derivation& d = derivations_[key];
    d.inProgress = false;
    d.end = *end;
    // Recursive calls were walked as if they left start unchanged, so a different end makes that
    // walk wrong. current_ is already the caller again, null for a page, hence the message is
    // built from copy.
    if (d.recursive && *end != start)
      return vt::fail(
          vt::strf("template: %s: cannot compute output context for template \"%s\"", copy.file.c_str(), name.c_str()));
    copy.endsInText = end->state == State::Text;
    if (!copy.endsInText) copy.endContext = end->describe();
    return std::pair{static_cast<const Template*>(&copy), *end};
  }

  vt::Result<Context> list(Context c, NodeList& nodes) {
    for (Node& node : nodes) {
      auto next = this->node(c, node);
      if (!next) return next;
      c = *next;
    }
    return c;
  }

  vt::Result<Context> joined(Context a, Context b, int line, const char* what) {
    if (auto c = join(a, b)) return *c;
    return error(line, vt::strf("%s branches end in different contexts: %s, %s", what, a.describe().c_str(),
                                b.describe().c_str()));
  }

  vt::Result<Context> node(Context c, Node& node) {
    if (auto text = std::get_if<TextNode>(&node.v)) {
      std::string out;
      auto next = escapeText(c, text->text, out);
      if (!next) return error(node.line, next.error().message);
      text->text = std::move(out);
      return next;
    }
    if (auto action = std::get_if<ActionNode>(&node.v)) {
      if (!action->pipeline->declared.empty()) return c;  // an assignment writes nothing
      auto chain = escapersFor(c);
      if (!chain) return error(node.line, chain.error().message);
      action->escape = *chain;
      // What follows an action is walked as if its output leaves the context as it was.
      return c;
    }
    if (auto branch = std::get_if<BranchNode>(&node.v)) {
      const char* what = branch->kind == BranchNode::Kind::If     ? "{{if}}"
                         : branch->kind == BranchNode::Kind::With ? "{{with}}"
                                                                  : "{{range}}";
      auto body = list(c, branch->body);
      if (!body) return body;
      Context afterBody = *body;
      if (branch->kind == BranchNode::Kind::Range) {
        // The body may run again from where it ended.
        auto again = join(afterBody, c);
        if (!again)
          return error(node.line, "on range loop re-entry: context " + afterBody.describe() +
                                      " differs from the context before the loop " + c.describe());
        afterBody = *again;
      }
      // Starts from c, not from the body's end. An empty list returns c itself, so a body with
      // nothing in otherwise must end in a context that joins with the one before it.
      auto otherwise = list(c, branch->otherwise);
      if (!otherwise) return otherwise;
      return joined(afterBody, *otherwise, node.line, what);
    }
    if (auto call = std::get_if<CallNode>(&node.v)) {
      auto target = derive(call->name, c);
      if (!target) return std::unexpected(target.error());
      // Null for an undefined name; the executor reports that when the call is run.
      call->target = target->first;
      return target->second;
    }
    return c;  // break and continue
  }
};

}  // namespace

vt::Result<std::shared_ptr<const Program>> link(const TemplateMap& templates) { return Linker(templates).run(); }

}  // namespace vt::tmpl
