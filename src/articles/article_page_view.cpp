/*
 * Turns an article view into the page's template values: the article itself, its comments, and the
 * description, canonical address and structured data for search engines and link previews. It
 * looks nothing up, so the body, marks and comments must already be chosen for the viewer. The
 * page shared by members takes the same path, and its caller then replaces the viewer's own values
 * with placeholders.
 */
#include "articles/article_page_view.h"

#include <ctime>

#include "articles/article_links.h"
#include "core/session/absolute_url.h"
#include "core/view/view_values.h"
#include "platform/base/format.h"
#include "platform/base/json_encode.h"
#include "services/records/article_records.h"
#include "services/tags/tag_views.h"

namespace vt::articles {

using namespace vt::services;
using namespace vt::core;

namespace {

// Unix seconds as "2006-01-02T15:04:05+08:00" in the server's local time.
std::string rfc3339Local(int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm local{};
  // The reentrant form fills a local struct, so requests running at once do not share a buffer.
  localtime_r(&t, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  // The sign is taken apart from the size, because integer division would lose it for offsets
  // under an hour: -1800 / 3600 is 0. An offset of -12600 gives '-', 3 hours and 30 minutes,
  // written "-03:30".
  const long offset = local.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  return strf("%s%c%02ld:%02ld", date, offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
}

std::string structuredData(const ArticlePageView& view) {
  JSONMembers members{
      {"@context", "https://schema.org"},
      {"@type", "Article"},
      {"headline", view.title},
      {"description", view.description},
      {"datePublished", rfc3339Local(view.publishedAt)},
      {"author", Map{{"@type", "Person"}, {"name", view.author}}},
  };
  // The image is named only when there is a cover, so the data never carries an empty address.
  if (!view.coverURL.empty()) members.emplace_back("image", view.coverURL);
  return encodeJSONObject(members);
}

Value tagValue(const ArticleTagView& tag) {
  // A tag that is not enabled keeps its text but gets an empty URL.
  return Map{{"Tag", tag.tag}, {"Key", tag.key}, {"URL", tag.linked ? tagHubPath(tag.key) : std::string()}};
}

}  // namespace

TemplateData articlePageData(const http::Request& req, const ArticlePageView& view) {
  // The names Liked, Disliked and Favorited must match kArticleViewerFields in article_page.cpp. A
  // name changed on one side only would leave the value rendered for the shared page in place of
  // each member's own mark.
  Map article{
      {"ID", view.id},
      {"Title", view.title},
      {"Summary", view.description},
      {"ContentHTML", view.contentHTML},
      {"CoverURL", view.coverURL},
      {"DownloadAttachments", view.downloadAttachments},
      {"Author", view.author},
      {"PublishedAt", view.publishedAt},
      {"ViewCount", view.viewCount},
      {"LikeCount", view.likeCount},
      {"DislikeCount", view.dislikeCount},
      {"Liked", view.liked},
      {"Disliked", view.disliked},
      {"Favorited", view.favorited},
      {"Tags", listOf(view.tags, tagValue)},
      {"RejectReason", view.rejectReason},
      {"Preview", view.preview},
      {"Status", static_cast<int64_t>(view.status)},
      {"StatusLabel", articleStatusLabel(view.status)},
      {"HasMermaid", view.hasMermaid},
  };
  // One address serves both the page's own link and the canonical one, so a visit through a legacy
  // id still names the reference form.
  const std::string detailURL = articleDetailURL(view.id, view.refSecret);
  Map data{{"ArticleRef", articleRefOrEmpty(view.id, view.refSecret)},
           {"Article", std::move(article)},
           {"Comments", view.comments},
           {"DetailURL", detailURL}};
  TemplateData page = baseTemplateData(req, view.title, "articles", std::move(data));
  page.insert_or_assign("Title", view.title);
  page.insert_or_assign("Description", view.description);
  page.insert_or_assign("CanonicalURL", absoluteURL(req, detailURL));
  page.insert_or_assign("SchemaJSONLD", TrustedScript{structuredData(view)});
  // A preview asks search engines not to index it, since its article is not published.
  page.insert_or_assign("SEO", Map{{"OgTitle", view.title},
                                   {"OgDescription", view.description},
                                   {"OgImage", view.coverURL},
                                   {"RobotsNoindex", view.preview}});
  return page;
}

}  // namespace vt::articles
