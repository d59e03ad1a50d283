// Parses arbitrary input as a template and runs it: neither step may crash or hang, whatever
// the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/tmpl/set.h"

namespace {

vt::Value fuzzData() {
  return vt::Value(vt::Map{
      {"S", "<a href=\"x\">&'</a>"},
      {"N", 42},
      {"F", 2.5},
      {"L", vt::List{1, "two", vt::Map{{"K", "v"}}}},
      {"M", vt::Map{{"a", 1}, {"b", vt::List{}}}},
      {"H", vt::TrustedHtml{"<b>x</b>"}},
      {"J", vt::TrustedScript{"f()"}},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vt::Value kData = fuzzData();
  vt::tmpl::FunctionTable functions;
  functions["fail"] = [](std::span<const vt::Value>) -> vt::Result<vt::Value> { return vt::fail("failed"); };
  vt::tmpl::Set set(std::move(functions));
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (set.parse("fuzz.html", text)) (void)set.execute("fuzz.html", kData);
  return 0;
}
