#include "platform/markdown/commonmark.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "platform/base/log.h"
#include "platform/markdown/parse_arena.h"
#include "platform/markdown/render_budget.h"
#include "platform/markdown/work_budget.h"

namespace vt::markdown {
namespace {

// CommonMark plus GitHub's extensions; without CMARK_OPT_UNSAFE raw HTML is written as a
// comment, which the sanitiser then drops.
constexpr int kOptions = CMARK_OPT_HARDBREAKS;

using Extensions = std::array<cmark_syntax_extension*, 5>;

// The library's inline parser keeps the characters that start an extension's inline syntax ("~",
// and the starts of bare links) in one table for the whole process. Every parse adds its
// extensions' characters to it when its inline pass starts and takes them out when it ends, so a
// parse that ends takes them from under another still running, which then misses its
// strikethroughs and links. The parser makes those two calls through the public function below:
// this program's own definition takes the place of the library's, and once the characters are in
// the table for good, both calls do nothing. Should the library not reach this definition (linked
// in another way), parses take turns instead, which `startCommonMark` finds out before the first.
using ManageFn = void (*)(cmark_parser*, int);
ManageFn libraryManage = nullptr;
std::atomic<bool> charactersPinned{false};
std::atomic<bool> manageReachedHere{false};

struct CommonMark {
  Extensions extensions{};
  bool ready = false;
  bool parsesTakeTurns = true;
};
std::mutex turns;

// Memory of the parse running on this thread (the library's allocator has no context of its own).
thread_local ParseHeap* parseHeap = nullptr;

void* heapCalloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) std::abort();  // what the library's own allocator does
  return parseHeap->allocate(count * size);
}
void* heapRealloc(void* old, std::size_t size) { return parseHeap->reallocate(old, size); }
void heapFree(void* piece) { parseHeap->release(piece); }
cmark_mem heapMemory{heapCalloc, heapRealloc, heapFree};

struct Render {
  const Extensions* extensions;
  std::string_view source;
  cmark_parser* parser;
  cmark_node* document;
  char* html;
};

// Runs within a work budget: C calls only, all memory from the parse's heap.
void render(void* context) {
  auto* job = static_cast<Render*>(context);
  job->parser = cmark_parser_new_with_mem(kOptions, &heapMemory);
  for (cmark_syntax_extension* extension : *job->extensions) {
    if (cmark_parser_attach_syntax_extension(job->parser, extension) == 0) return;
  }
  cmark_parser_feed(job->parser, job->source.data(), job->source.size());
  job->document = cmark_parser_finish(job->parser);
  if (job->document == nullptr) return;
  job->html =
      cmark_render_html_with_mem(job->document, kOptions, cmark_parser_get_syntax_extensions(job->parser), &heapMemory);
}

std::optional<std::string> renderWith(const CommonMark& gfm, std::string_view markdown) {
  ParseHeap heap;  // what a stopped parse leaves is freed with it
  parseHeap = &heap;
  Render job{&gfm.extensions, markdown, nullptr, nullptr, nullptr};
  WorkBudget budget = WorkBudget::forText(markdown.size());
  std::unique_lock turn(turns, std::defer_lock);
  if (gfm.parsesTakeTurns) turn.lock();
  std::optional<std::string> html;
  if (runWithinBudget(budget, &render, &job) && job.html != nullptr) {
    html.emplace(job.html);
    // Freed as the library frees them, which keeps the C heap's memory for the next parse.
    heapFree(job.html);
    cmark_node_free(job.document);
    cmark_parser_free(job.parser);
  }
  parseHeap = nullptr;
  return html;
}

CommonMark startCommonMark() {
  CommonMark gfm;
  cmark_gfm_core_extensions_ensure_registered();
  gfm.extensions = {cmark_find_syntax_extension("table"), cmark_find_syntax_extension("strikethrough"),
                    cmark_find_syntax_extension("autolink"), cmark_find_syntax_extension("tasklist"),
                    cmark_find_syntax_extension("tagfilter")};
  for (cmark_syntax_extension* extension : gfm.extensions) {
    if (extension == nullptr) return gfm;
  }
  gfm.ready = true;
  libraryManage = reinterpret_cast<ManageFn>(dlsym(RTLD_NEXT, "cmark_manage_extensions_special_characters"));
  if (libraryManage == nullptr) return gfm;
  cmark_parser* parser = cmark_parser_new(kOptions);
  for (cmark_syntax_extension* extension : gfm.extensions) cmark_parser_attach_syntax_extension(parser, extension);
  libraryManage(parser, 1);
  cmark_parser_free(parser);
  charactersPinned = true;
  // One parse shows whether the library's calls come here.
  if (!renderWith(gfm, "~~a~~ www.example.test")) return gfm;
  gfm.parsesTakeTurns = !manageReachedHere;
  if (gfm.parsesTakeTurns) logf("warn: [markdown] the Markdown library's calls stay inside it; parses take turns");
  return gfm;
}

const CommonMark& commonMark() {
  static const CommonMark gfm = startCommonMark();
  return gfm;
}

// Deeper nesting than any real document needs; the HTML parser behind the sanitiser slows down
// with the square of the depth, so such output counts as a failed rendering.
constexpr int kMaxNesting = 256;

// The renderer's tags are balanced, its text and attribute values escaped, and its void
// elements self-closed, so counting tags gives the nesting depth.
bool nestsTooDeep(std::string_view html) {
  int depth = 0;
  for (std::size_t pos = html.find('<'); pos != std::string_view::npos; pos = html.find('<', pos + 1)) {
    if (html.compare(pos, 4, "<!--") == 0) continue;
    if (pos + 1 < html.size() && html[pos + 1] == '/') {
      --depth;
      continue;
    }
    const std::size_t end = html.find('>', pos);
    if (end == std::string_view::npos) break;
    if (html[end - 1] == '/') continue;
    if (++depth > kMaxNesting) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> renderCommonMark(std::string_view markdown) {
  if (!fitsRenderBudget(markdown)) return std::nullopt;
  const CommonMark& gfm = commonMark();
  if (!gfm.ready) return std::nullopt;
  std::optional<std::string> html = renderWith(gfm, markdown);
  if (!html || html->size() > kMaxRenderedBytes || nestsTooDeep(*html)) return std::nullopt;
  return html;
}

bool commonMarkParsesRunTogether() { return !commonMark().parsesTakeTurns; }

}  // namespace vt::markdown

// The library's entry point for adding and removing its extensions' characters (see above).
extern "C" void cmark_manage_extensions_special_characters(cmark_parser* parser, int add) {
  using namespace vt::markdown;
  manageReachedHere.store(true, std::memory_order_relaxed);
  if (!charactersPinned.load(std::memory_order_acquire) && libraryManage != nullptr) libraryManage(parser, add);
}
