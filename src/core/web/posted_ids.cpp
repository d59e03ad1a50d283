#include "core/web/posted_ids.h"

#include <unordered_set>

#include "db/convert.h"
#include "platform/base/utf8.h"

namespace vt::core {

namespace {

// Collects ids until one more distinct id than the limit shows up.
class IDCollector {
 public:
  explicit IDCollector(std::size_t limit) : limit_(limit) {}

  // One value of the list; false once nothing further needs reading.
  bool add(int64_t id) {
    if (++values_ > limit_) out_.overLimit = true;
    if (id <= 0 || seen_.contains(id)) return true;
    if (out_.ids.size() == limit_) return false;
    seen_.insert(id);
    out_.ids.push_back(id);
    return true;
  }
  // A blank value (an empty field, a doubled or trailing comma) is no value.
  bool add(std::string_view text) {
    text = utf8::trimSpace(text);
    return text.empty() || add(db::parseInt64Clamped(text));
  }
  PostedIDs take() { return std::move(out_); }

 private:
  std::size_t limit_;
  std::size_t values_ = 0;
  std::unordered_set<int64_t> seen_;
  PostedIDs out_;
};

}  // namespace

PostedIDs postedIDs(const std::vector<std::string>& texts, std::size_t limit) {
  IDCollector ids(limit);
  for (const std::string& text : texts) {
    if (!ids.add(std::string_view(text))) break;
  }
  return ids.take();
}

PostedIDs commaSeparatedIDs(std::string_view text, std::size_t limit) {
  IDCollector ids(limit);
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    if (!ids.add(text.substr(0, comma))) break;
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return ids.take();
}

PostedIDs postedIDs(const std::vector<int64_t>& values, std::size_t limit) {
  IDCollector ids(limit);
  for (int64_t value : values) {
    if (!ids.add(value)) break;
  }
  return ids.take();
}

}  // namespace vt::core
