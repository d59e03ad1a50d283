// Renders a 200 KB item description mixing every construct the renderer handles (headings,
// inline markup, links, lists, task lists, tables, code and diagram blocks, quotes, raw HTML),
// takes a listing snippet from a typical 2 KB one, renders hostile introductions against the
// render budget (each under 5 ms), hostile article bodies against the work budget (each well under
// a second), shows a kept body again, and renders a short text while a hostile one is being parsed
// on another thread (no lock between them).
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <string_view>
#include <thread>

#include "services/markdown/markdown.h"

namespace {

std::string section(int n) {
  const std::string i = std::to_string(n);
  return "## Section " + i +
         "\n\n"
         "Some *emphasis*, **strong text**, ~~struck~~ and `inline code` with a [link](https://example.com/" +
         i + ") and an autolink www.example.org/page" + i +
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
  for (auto _ : state) benchmark::DoNotOptimize(vt::services::RenderItemDetailMarkdown(md));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}
BENCHMARK(BM_RenderItemDetailMarkdown)->Unit(benchmark::kMillisecond);

void BM_ItemIntroBrowseSnippet(benchmark::State& state) {
  const std::string md = document(2 * 1024);
  // Rendered afresh: ItemIntroBrowseSnippet would answer from its cache after the first round.
  for (auto _ : state) benchmark::DoNotOptimize(vt::services::RenderIntroSnippet(md, 120));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}
BENCHMARK(BM_ItemIntroBrowseSnippet)->Unit(benchmark::kMicrosecond);

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// 12 KB introductions built to make the renderer's work grow faster than its input; each must
// stay under 5 ms per card, rendered afresh (the snippet cache would hide the cost).
std::string hostileIntro(int kind) {
  switch (kind) {
    case 0:  // a wide table header over many rows of pipes
      return "|" + repeat("a|", 500) + "\n|" + repeat("-|", 500) + "\n" + repeat("|" + repeat("|", 50) + "\n", 200);
    case 1:  // a delimiter row thousands of columns wide
      return repeat("|", 4000) + "\n" + repeat("-|", 4000);
    case 2:  // block quotes nested on one line
      return repeat(">", 12000) + " x";
    case 3:  // unclosed brackets and emphasis in one paragraph
      return repeat("[a *b _c <d `e ", 800);
    default:  // one long line of brackets
      return repeat("[", 6000) + repeat("]", 6000);
  }
}

void BM_HostileIntroSnippet(benchmark::State& state) {
  const std::string md = hostileIntro(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vt::services::RenderIntroSnippet(md, 180));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}
BENCHMARK(BM_HostileIntroSnippet)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The same introductions rendered whole, as the item page shows them.
void BM_HostileIntroPage(benchmark::State& state) {
  const std::string md = hostileIntro(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vt::services::RenderItemDetailMarkdown(md));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}
BENCHMARK(BM_HostileIntroPage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The bodies of the security report: a 240 KB Markdown draft of image openers around empty links
// (26 s before the work budget) and 250 KB of nested division elements in an HTML body.
std::string hostileBody(int kind) { return kind == 0 ? repeat("![[]()", 40'000) : repeat("<div>", 50'000) + "x"; }

vt::TrustedHtml renderBody(int kind, std::string_view body) {
  return kind == 0 ? vt::services::RenderItemDetailMarkdown(body) : vt::services::SanitizeUserHTML(body);
}

void BM_HostileBody(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const std::string body = hostileBody(kind);
  for (auto _ : state) benchmark::DoNotOptimize(renderBody(kind, body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_HostileBody)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A published 250 KB body shown again: the page takes the kept rendering.
void BM_KeptHostileBodyView(benchmark::State& state) {
  const std::string body = hostileBody(1);
  benchmark::DoNotOptimize(vt::services::KeptUserHTML(body));
  for (auto _ : state) benchmark::DoNotOptimize(vt::services::KeptUserHTML(body));
}
BENCHMARK(BM_KeptHostileBodyView)->Unit(benchmark::kMicrosecond);

// An item page's short description rendered while another thread keeps parsing the hostile
// Markdown draft: with no lock between parses it costs what it costs alone.
void BM_ShortTextBesideHostileDraft(benchmark::State& state) {
  const std::string shortText = document(2 * 1024);
  std::atomic<bool> stop{false};
  std::thread hostile;
  if (state.range(0) == 1) {
    hostile = std::thread([&] {
      const std::string body = hostileBody(0);
      while (!stop) benchmark::DoNotOptimize(vt::services::RenderItemDetailMarkdown(body));
    });
  }
  for (auto _ : state) benchmark::DoNotOptimize(vt::services::RenderItemDetailMarkdown(shortText));
  stop = true;
  if (hostile.joinable()) hostile.join();
}
BENCHMARK(BM_ShortTextBesideHostileDraft)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
