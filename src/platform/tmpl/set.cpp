/*
 * Keeps named templates and the linked program made from them, and renders pages out of that
 * program. Each parse builds a changed copy of the template map, links the whole of it and only
 * then replaces both, so a failure at either stage leaves the old pair in use. Rendering goes
 * through page, which looks in the linked program rather than in the parsed map.
 */
#include "platform/tmpl/set.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include "platform/base/format.h"
#include "platform/tmpl/escaper.h"
#include "platform/tmpl/executor.h"
#include "platform/tmpl/parser.h"

namespace vt::tmpl {

// program is derived from templates and stays null until a parse first succeeds; the two are
// replaced together.
struct Set::Impl {
  FunctionTable functions;  // parsed commands point into it, so it never changes
  TemplateMap templates;    // as parsed, before escaping
  std::shared_ptr<const Program> program;
  // Largest page rendered so far: reserving it up front saves regrowing the buffer.
  mutable std::atomic<size_t> sizeHint{0};
};

Set::Set(FunctionTable functions) : impl_(std::make_unique<Impl>()) { impl_->functions = std::move(functions); }
// Defaulted here and not in the header because destroying the unique_ptr needs the complete Impl.
Set::~Set() = default;
Set::Set(Set&&) noexcept = default;
Set& Set::operator=(Set&&) noexcept = default;

vt::Status Set::parse(std::string_view name, std::string_view text) {
  auto parsed = parseTemplates(name, text, impl_->functions);
  if (!parsed) return std::unexpected(parsed.error());
  TemplateMap next = impl_->templates;
  for (Template& t : *parsed) {
    auto& slot = next[t.name];
    // The slot is null for a new name, so an empty template is still stored when there is nothing
    // to keep.
    if (slot && isEmptyTree(t.body)) continue;  // an empty body replaces nothing
    slot = std::make_shared<const Template>(std::move(t));
  }
  auto program = link(next);
  if (!program) return std::unexpected(program.error());
  impl_->templates = std::move(next);
  impl_->program = std::move(*program);
  return {};
}

vt::Status Set::parseFile(const std::filesystem::path& path, std::string_view name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return vt::fail(vt::strf("template: open %s: no such file or directory", path.string().c_str()));
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file does not set badbit on the input, so it parses as empty text.
  if (in.bad()) return vt::fail(vt::strf("template: read %s failed", path.string().c_str()));
  return parse(name.empty() ? path.string() : std::string(name), text.str());
}

// Can be true for a template that execute refuses, because the context it ends in is not looked
// at.
bool Set::has(std::string_view name) const { return impl_->templates.contains(name); }

vt::Result<const Template*> Set::page(std::string_view name) const {
  const Template* found = nullptr;
  if (impl_->program)
    if (auto entry = impl_->program->entries.find(name); entry != impl_->program->entries.end()) found = entry->second;
  if (!found)
    return vt::fail(
        vt::strf("template: no template \"%.*s\" associated with the set", static_cast<int>(name.size()), name.data()));
  // A template that stops inside a tag, for example, may serve others but makes no whole page.
  if (!found->endsInText)
    return vt::fail(vt::strf("template: %s: \"%s\" ends in a non-text context: %s", found->file.c_str(),
                             found->name.c_str(), found->endContext.c_str()));
  return found;
}

vt::Result<std::string> Set::execute(std::string_view name, const vt::Value& data) const {
  auto t = page(name);
  if (!t) return std::unexpected(t.error());
  std::string out;
  out.reserve(impl_->sizeHint.load(std::memory_order_relaxed));
  if (auto ok = run(**t, data, out); !ok) return std::unexpected(ok.error());
  size_t hint = impl_->sizeHint.load(std::memory_order_relaxed);
  // Only raises the hint. A failed exchange reloads it, so if another thread has stored 5000 while
  // this page has 4000 bytes, the loop ends. Relaxed order is enough because no other data depends
  // on the hint.
  while (out.size() > hint && !impl_->sizeHint.compare_exchange_weak(hint, out.size(), std::memory_order_relaxed)) {
  }
  return out;
}

vt::Result<PartedRender> Set::executeParted(std::string_view name, const vt::Value& data) const {
  auto t = page(name);
  if (!t) return std::unexpected(t.error());
  PartedRender render;
  std::string rest;
  if (auto ok = runParted(**t, data, render.pieces_, rest); !ok) return std::unexpected(ok.error());
  // The text after the last part call becomes a closing piece with no part.
  render.pieces_.push_back({.text = std::move(rest)});
  // The pieces hold plain pointers to templates, so the render shares ownership of the program and
  // survives a later parse that replaces it.
  render.program_ = impl_->program;
  for (const PartedRender::Piece& piece : render.pieces_) render.bytes_ += piece.text.size();
  return render;
}

}  // namespace vt::tmpl
