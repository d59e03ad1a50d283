#pragma once
#include <string>
#include <string_view>

namespace vt::http {

// Type of a file name's extension (case-insensitive), or "" when unknown.
std::string contentTypeByExtension(std::string_view fileName);
// Type guessed from the first bytes of a body (only 512 are looked at): markup, images, media,
// fonts and archives by signature, then "text/plain; charset=utf-8" for text without control bytes,
// else "application/octet-stream".
std::string sniffContentType(std::string_view data);

}  // namespace vt::http
