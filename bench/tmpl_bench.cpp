// Renders a listing page of 50 item cards: a layout with header and footer templates, a range
// over 50 records of 15 fields, URL attributes, conditionals, printf and an app function.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "platform/tmpl/set.h"

namespace {

// pageData builds this many cards and the per-card counter divides by it, so both follow a change
// here.
constexpr int kCards = 50;

// Defines the two ends of the page. browse.html passes the whole page map to both, so the fields
// used here must be keys that pageData sets.
constexpr const char* kLayout = R"tmpl(
{{define "header"}}<!DOCTYPE html>
<html lang="{{.Lang}}">
<head>
  <meta charset="utf-8">
  <title>{{.Title}} - {{.SiteName}}</title>
  <meta name="description" content="{{.Description}}">
  <link rel="stylesheet" href="{{asset "/static/app.css"}}">
</head>
<body>
<header class="nav">
  <a class="logo" href="/">{{.SiteName}}</a>
  <form action="/search" method="get"><input name="q" value="{{.Query}}"></form>
  {{- if .User}}<a href="/user/{{.User.ID}}">{{.User.Name}}</a>{{else}}<a href="/login">Sign in</a>{{end}}
</header>
{{end}}
{{define "footer"}}
<footer>
  {{range .FooterLinks}}<a href="{{.URL}}"{{if .External}} rel="noopener"{{end}}>{{.Label}}</a>{{end}}
  <p>&copy; {{.Year}} {{.SiteName}} v{{.Version}}</p>
</footer>
<script>window.page = {{.PageJSON}};</script>
</body>
</html>
{{end}}
)tmpl";

// The dot here is one item's map, not the page's, so only the keys set by cardData can be reached.
// Title is written as an attribute, as element text and as a quoted script argument, and
// BadgeColor inside a style, so one record goes through several output contexts. PriceCents only
// chooses between the amount and "Free"; the amount printed comes from Price.
constexpr const char* kCard = R"tmpl(
{{define "card"}}
<article class="card{{if .Featured}} card--featured{{end}}" data-id="{{.ID}}">
  <a href="/soft/{{.Slug}}?ref={{.Ref}}"><img src="{{.Cover}}" alt="{{.Title}}" loading="lazy"></a>
  <h3><a href="/soft/{{.Slug}}">{{.Title}}</a></h3>
  <p class="summary">{{.Summary}}</p>
  <div class="meta">
    <span class="author">{{.Author}}</span>
    <span class="price">{{if gt .PriceCents 0}}{{printf "%.2f" .Price}}{{else}}Free{{end}}</span>
    <span class="downloads">{{.Downloads}}</span>
    <span class="rating">{{printf "%d/5" .Rating}}</span>
    <time datetime="{{.Updated}}">{{.UpdatedText}}</time>
  </div>
  <ul class="tags">{{range .Tags}}<li><a href="/tag/{{.}}">#{{.}}</a></li>{{end}}</ul>
  {{if .Badge}}<span class="badge" style="color: {{.BadgeColor}}">{{.Badge}}</span>{{end}}
  <button onclick="fav({{.ID}}, '{{.Title}}')">Fav</button>
</article>
{{end}}
)tmpl";

constexpr const char* kPage = R"tmpl({{template "header" .}}
<main>
  <h1>{{.Title}}</h1>
  <section class="grid">
  {{range $i, $item := .Data.Items}}{{template "card" $item}}{{end}}
  </section>
</main>
{{template "footer" .}})tmpl";

// The remainders vary the branches from card to card. Card 0 is free, featured and badged; card 7
// has ID 1007, author0, a price, rating 1 and neither mark. Of 50 cards, 17 are free, 10 featured
// and 13 badged. Title and Ref hold characters that are special in HTML and in URLs.
vt::Value cardData(int i) {
  return vt::Value(vt::Map{
      {"ID", 1000 + i},
      {"Slug", "item-" + std::to_string(i)},
      {"Ref", "home&list"},
      {"Cover", "https://cdn.example.com/covers/" + std::to_string(i) + ".png"},
      {"Title", "Item <" + std::to_string(i) + "> & \"friends\""},
      {"Summary", "A short summary of the item that says what it does and why it matters to you."},
      {"Author", "author" + std::to_string(i % 7)},
      {"PriceCents", i % 3 == 0 ? 0 : 1999},
      {"Price", 19.99},
      {"Downloads", 12345 + i},
      {"Rating", i % 6},
      {"Updated", "2024-05-01"},
      {"UpdatedText", "2024-05-01 09:30"},
      {"Featured", i % 5 == 0},
      {"Tags", vt::List{"tools", "cli", "open-source"}},
      {"Badge", i % 4 == 0 ? vt::Value("new") : vt::Value()},
      {"BadgeColor", "#c00"},
  });
}

vt::Value pageData() {
  vt::List items;
  for (int i = 0; i < kCards; ++i) items.push_back(cardData(i));
  vt::List links;
  // Each label also makes its path, so Help gives /Help. External is false throughout, which
  // leaves the rel attribute out.
  for (const char* label : {"About", "Help", "Announcements", "Terms", "Privacy"})
    links.push_back(vt::Map{{"URL", std::string("/") + label}, {"Label", label}, {"External", false}});
  return vt::Value(vt::Map{
      {"Lang", "en"},
      {"Title", "Browse"},
      {"SiteName", "Vantrel"},
      {"Description", "Find software"},
      {"Query", "term \"x\""},
      {"User", vt::Map{{"ID", 7}, {"Name", "ann"}}},
      {"FooterLinks", links},
      {"Year", 2024},
      {"Version", "3.47.5"},
      {"PageJSON", vt::Map{{"page", "browse"}, {"count", kCards}}},
      {"Data", vt::Map{{"Items", items}}},
  });
}

// The function table moves into the set before the first parse, since the layout calls asset. A
// text that fails to parse ends the program, so a returned set has taken in all three.
vt::tmpl::Set makeSet() {
  vt::tmpl::FunctionTable functions;
  functions["asset"] = [](std::span<const vt::Value> args) -> vt::Result<vt::Value> {
    // The suffix belongs to the second branch only: /static/app.css becomes
    // /static/app.css?v=1714555800, while a call without arguments gives an empty string.
    return vt::Value(args.empty() ? std::string() : args[0].asString() + "?v=1714555800");
  };
  vt::tmpl::Set set(std::move(functions));
  for (auto [name, text] : {std::pair{"layout.html", kLayout}, {"card.html", kCard}, {"browse.html", kPage}}) {
    if (auto ok = set.parse(name, text); !ok) {
      std::cerr << ok.error().message << "\n";
      std::exit(1);
    }
  }
  return set;
}

// Set and data are built once before the loop, so the timing covers rendering and not parsing or
// building records.
void BM_RenderBrowsePage(benchmark::State& state) {
  const vt::tmpl::Set set = makeSet();
  const vt::Value data = pageData();
  size_t bytes = 0;
  for (auto _ : state) {
    auto page = set.execute("browse.html", data);
    if (!page) {
      state.SkipWithError(page.error().message.c_str());
      // SkipWithError does not leave the loop by itself.
      break;
    }
    bytes = page->size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  // The rate flag gives cards per second over all iterations and kInvert turns it into time per
  // card: a page taking 1 ms counts as 20 µs a card.
  state.counters["ns_per_card"] = benchmark::Counter(
      static_cast<double>(kCards), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderBrowsePage);

// Each pass pays for the function table, the three parses and the set's destruction, but renders
// nothing.
void BM_ParseAndLinkSet(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(makeSet());
}
BENCHMARK(BM_ParseAndLinkSet);

}  // namespace

BENCHMARK_MAIN();
