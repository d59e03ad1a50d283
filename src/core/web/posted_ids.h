#pragma once
// Lists of ids that a form or a JSON body names. Whoever posts them chooses how many, so each
// list is bounded where it is parsed: values that are no id above 0 are dropped, each id is kept
// once, at most the list's limit of them, and reading stops once more distinct ids show up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::core {

struct PostedIDs {
  std::vector<int64_t> ids;  // above 0, each once, in the order first named; at most the limit
  bool overLimit = false;    // the list held more values than the limit (repeats and non-ids count)
};

// Every value of a form key (form.all(key)), each trimmed.
PostedIDs postedIDs(const std::vector<std::string>& texts, std::size_t limit);
// The ids of one text separated by commas ("3, 5,9").
PostedIDs commaSeparatedIDs(std::string_view text, std::size_t limit);
// The numbers of a JSON list.
PostedIDs postedIDs(const std::vector<int64_t>& values, std::size_t limit);

}  // namespace vt::core
