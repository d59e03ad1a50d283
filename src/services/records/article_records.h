#pragma once
// What articles share beyond their store: the labels of their status and format codes and the
// rendering and checking of their bodies.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "stores/articles/article_record.h"

namespace vt::services {

inline constexpr int kArticleBodyMinRunes = 50;
// Room for a very long article, in either format; the body is rendered on every save.
inline constexpr std::size_t kArticleBodyMaxRunes = 100'000;

// Every code but 2 is HTML, for rendering, validation and labels alike.
inline bool articleIsMarkdown(int64_t format) { return format == stores::kArticleFormatMarkdown; }

// The author edits a draft, a published or a rejected article (a published one goes back to
// review) and deletes a draft or a pending one.
bool articleEditableByAuthor(stores::ArticleStatus status);
bool articleDeletableByAuthor(stores::ArticleStatus status);

std::string_view articleStatusLabelKey(int64_t status);
// The translated labels in the locale of the request being served.
std::string articleStatusLabel(stores::ArticleStatus status);
std::string articleFormatLabel(int64_t format);

// An article as the public lists show it (ID, Title, Summary, PublishedAt, ViewCount, LikeCount,
// IsRecommend, ThumbURL, Author, DetailURL under `refSecret`); each list adds its own tag links.
Map articleCardData(const stores::ArticleEntry& entry, std::string_view publicBase, std::string_view refSecret);

// The stored body as HTML: Markdown rendered and sanitised, anything else sanitised as
// user-written HTML; empty for a blank body. Each body is rendered once and kept by its text.
TrustedHtml articleRenderContent(int64_t format, std::string_view raw);

// A body fit for review: error "body_empty" for a blank body, "body_short" when its plain text
// has fewer than 50 code points.
Status articleValidateBody(int64_t format, std::string_view body);

}  // namespace vt::services
