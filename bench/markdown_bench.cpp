// Renders a 200 KB item description mixing every construct the renderer handles (headings,
// inline markup, links, lists, task lists, tables, code and diagram blocks, quotes, raw HTML),
// and takes a listing snippet from a typical 2 KB one.
#include <benchmark/benchmark.h>

#include <string>

#include "services/markdown/markdown.h"

namespace {

std::string section(int n) {
  const std::string i = std::to_string(n);
  return "## Section " + i +
         "\n\n"
         "Some *emphasis*, **strong text**, ~~struck~~ and `inline code` with a [link](https://example.com/" +
         i +
         ") and an autolink www.example.org/page" + i +
         ".\nA second line of the same paragraph, with <span onclick=\"x()\">raw HTML</span> & entities &amp; more.\n\n"
         "- first item\n- second item with **bold**\n  - nested item\n- [x] finished task\n- [ ] open task\n\n"
         "| Name | Size | Notes |\n|:--|--:|:-:|\n| alpha | 12 KB | ok |\n| beta | 3 MB | *new* |\n\n"
         "```cpp\nint main() {\n  return a < b && c > d;\n}\n```\n\n"
         "```mermaid\ngraph TD\n  A[Start] --> B{Check}\n  B -->|yes| C[Done]\n```\n\n"
         "> A quoted remark\n> over two lines.\n\n"
         "1. one\n2. two\n\n---\n\n";
}

std::string document(std::size_t bytes) {
  std::string md = "# Item description\n\n";
  for (int n = 0; md.size() < bytes; ++n) md += section(n);
  return md;
}

void BM_RenderItemDetailMarkdown(benchmark::State& state) {
  const std::string md = document(200 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(vt::RenderItemDetailMarkdown(md));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}
BENCHMARK(BM_RenderItemDetailMarkdown)->Unit(benchmark::kMillisecond);

void BM_ItemIntroBrowseSnippet(benchmark::State& state) {
  const std::string md = document(2 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(vt::ItemIntroBrowseSnippet(md, 120));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}
BENCHMARK(BM_ItemIntroBrowseSnippet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
