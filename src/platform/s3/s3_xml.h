#pragma once
// The little XML the S3 API needs: escaping keys into a request body and reading the flat
// elements of a reply (no nesting of equal names, no CDATA).
#include <string>
#include <string_view>
#include <vector>

namespace vt::s3::xml {

std::string escape(std::string_view text);
// The raw contents of every <tag>...</tag> (or <tag attr...>...</tag>) in order.
std::vector<std::string_view> elements(std::string_view xml, std::string_view tag);
// The unescaped text of the first <tag> inside xml, "" when there is none.
std::string text(std::string_view xml, std::string_view tag);

}  // namespace vt::s3::xml
