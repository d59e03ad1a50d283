#pragma once
// Comments of signed-in users on published items: captcha-checked, reduced to plain text and
// stored visible or pending as the comment_moderation setting says.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/handler.h"

namespace vt {

inline constexpr size_t kCommentBodyMaxBytes = 16384;
inline constexpr size_t kCommentMaxBytes = 8000;

// The longest run of whole characters from the start of the text that fits in maxBytes.
std::string cutToBytesAtRune(std::string_view text, size_t maxBytes);

void HandleAPISoftItemCommentPost(http::Request& req, http::Response& res);  // POST /api/soft/{ref}/comment
void HandleAPIItemCommentPost(http::Request& req, http::Response& res);      // POST /api/item/{id}/comment

}  // namespace vt
