#pragma once
// Public references: 22-character URL tokens that stand for item and article ids, so URLs show
// no database ids. A reference is the id encrypted under a key derived from the site secret
// `app.item_url_secret`; changing the secret invalidates every earlier reference.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::core {

enum class RefKind { Item, Article };

// An id read from a URL path segment; `legacy` when it came as plain digits (callers redirect to
// the reference form).
struct PathSegmentId {
  int64_t id = 0;
  bool legacy = false;
  bool operator==(const PathSegmentId&) const = default;
};

Result<std::string> EncodePublicItemRef(int64_t id);
// "/user/item/<ref>", or "#" when the id cannot be encoded.
std::string ItemUserMinePath(int64_t id);

Result<std::string> EncodePublicArticleRef(int64_t id);

// The operations above read the secret from the current configuration, for callers with no
// request at hand (template functions); with none loaded, or a blank secret, they fail. These take
// the secret explicitly.
Result<std::string> encodePublicRef(RefKind kind, int64_t id, std::string_view secret);
Result<int64_t> decodePublicRef(RefKind kind, std::string_view ref, std::string_view secret);
PathSegmentId parsePathSegment(RefKind kind, std::string_view segment, std::string_view secret);

}  // namespace vt::core
