#pragma once
// Compressed replies: text bodies (pages, JSON, styles, scripts) go out in the coding the client
// accepts, brotli before gzip. Bodies made per request are compressed per request; a file is
// compressed once and the result kept while the file stays unchanged.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace vt::http {

enum class Coding { Identity, Gzip, Brotli };

// The coding to send for an Accept-Encoding value: the accepted one (weight above 0) of highest
// weight, brotli winning a tie; "*" names both. Identity when neither is accepted.
Coding pickCoding(std::string_view acceptEncoding);
std::string_view codingName(Coding coding);

// Whether a Content-Type names text that compresses (text/*, JSON, JavaScript, XML, SVG).
bool compressibleType(std::string_view contentType);

// How hard to work: a reply made now is compressed quickly; a kept file is worth the time.
enum class Effort { Quick, Thorough };
// `data` in `coding`; none for Identity or when the encoder fails.
std::optional<std::string> compressText(std::string_view data, Coding coding, Effort effort);

struct CompressionOptions {
  std::size_t minBytes = 1024;            // smaller bodies gain too little to pay for the work
  std::size_t maxFileBytes = 16u << 20;   // larger files go out as they are
  std::size_t keptFileBytes = 64u << 20;  // compressed files kept at once, all codings together
};

// Compresses what `next` answered when the request accepts a coding and the body is text: an
// in-memory body at once, a whole file (not a range of one) from the kept copy. Every reply that
// could have been compressed names Accept-Encoding in Vary.
Handler compressReplies(Handler next, CompressionOptions options = {});

}  // namespace vt::http
