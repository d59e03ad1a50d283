/*
 * Reads the host's JSON file descriptions into DrelmoFileLinks and derives from that record the
 * ids, slugs and URLs used to show a file. The two Parse functions collect fields through
 * drelmoMapStr, which tries alternative keys in order, and then fill gaps from related fields. The
 * Extract functions cut an id or slug out of a URL, the Resolve functions prefer a stored value
 * over an extracted one, and the URL builders rest on both. All of them are free of shared state
 * and report a missing value as empty text.
 */
#include "services/filehost/drelmo_links.h"

#include <boost/json/serialize.hpp>
#include <boost/url/parse.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/base/utf8.h"

namespace vt::services {

namespace json = boost::json;

namespace {

// Shortest decimal form that reads back as the same double; whole numbers without a point.
std::string numberText(double d) {
  // The bound keeps the cast within the range of long long. 5.0 becomes "5", so an id sent as a
  // floating-point number reads like a whole one; 0.5 goes on to to_chars.
  if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e18) {
    return std::to_string(static_cast<long long>(d));
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Only null and blank text come out empty and let drelmoMapStr try its next key; 0 gives "0" and
// false gives "false", which end the search. Arrays and objects are returned as JSON text.
std::string valueText(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      return {};
    case json::kind::int64:
      return std::to_string(v.get_int64());
    case json::kind::uint64:
      return std::to_string(v.get_uint64());
    case json::kind::double_:
      return numberText(v.get_double());
    case json::kind::string:
      return utf8::trimmedCopy(v.get_string());
    case json::kind::bool_:
      return v.get_bool() ? "true" : "false";
    default:
      return utf8::trimmedCopy(json::serialize(v));
  }
}

// Only JSON numbers count: a missing size or one sent as a string gives 0.
int64_t wholeSize(const json::object& data) {
  const json::value* v = data.if_contains("size");
  if (!v) return 0;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return static_cast<int64_t>(v->get_uint64());
  if (v->is_double()) {
    double d = std::trunc(v->get_double());
    // The limit lies just under 2^63, about 9.22e18, beyond which the cast would be undefined. A
    // fraction is cut off, so 1536.7 gives 1536.
    return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<int64_t>(d) : 0;
  }
  return 0;
}

// Must run after the other fields are set, since it draws on them. The page URL is preferred to
// the direct link as the source of the slug, and Thumb200 to ThumbAPI200 as the thumbnail.
void completeSlugAndThumb(DrelmoFileLinks& links) {
  if (links.DetailSlug.empty()) links.DetailSlug = DrelmoExtractDetailSlug(links.FileViewURL);
  if (links.DetailSlug.empty()) links.DetailSlug = DrelmoExtractDirectLinkSlug(links.DirectLink);
  if (links.ThumbURL.empty()) links.ThumbURL = links.Thumb200;
  if (links.ThumbURL.empty()) links.ThumbURL = links.ThumbAPI200;
}

std::string firstNonBlank(std::initializer_list<const std::string*> values) {
  for (const std::string* v : values) {
    std::string t = utf8::trimmedCopy(*v);
    if (!t.empty()) return t;
  }
  return {};
}

}  // namespace

std::string drelmoMapStr(const json::object& data, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    const json::value* v = data.if_contains(key);
    if (!v) continue;
    std::string text = valueText(*v);
    if (!text.empty()) return text;
  }
  return {};
}

DrelmoFileLinks ParseMergeResult(const json::object& data) {
  DrelmoFileLinks links;
  links.Filename = drelmoMapStr(data, {"filename"});
  links.Size = wholeSize(data);
  links.ExternalLink = drelmoMapStr(data, {"external_link", "download_url"});
  links.FileID = drelmoMapStr(data, {"file_id"});
  // Needs ExternalLink, so it has to follow that assignment.
  if (links.FileID.empty()) links.FileID = DrelmoExtractFileIDFromURL(links.ExternalLink);
  links.DirectLink = drelmoMapStr(data, {"direct_link"});
  links.DetailSlug = drelmoMapStr(data, {"detail_slug", "short_id"});
  links.FileViewURL = drelmoMapStr(data, {"file_view_url", "page_url"});
  // A reply with only "thumb_url" fills both Thumb200 and ThumbURL, which is enough for the
  // thumbnail part of the test in drelmoEnrichMergeLinks.
  links.Thumb200 = drelmoMapStr(data, {"thumbnail_link_200", "thumb_url"});
  links.Thumb800 = drelmoMapStr(data, {"thumbnail_link_800"});
  links.ThumbAPI200 = drelmoMapStr(data, {"thumbnail_api_200"});
  links.ThumbAPI800 = drelmoMapStr(data, {"thumbnail_api_800"});
  links.ThumbURL = drelmoMapStr(data, {"thumb_url"});
  const json::value* isImage = data.if_contains("is_image");
  // Only a JSON true counts; 1 or "true" leaves the flag down, and drelmoSaveReadyFile then judges
  // by name and type.
  links.IsImage = isImage && isImage->is_bool() && isImage->get_bool();
  completeSlugAndThumb(links);
  return links;
}

// Filename, Size and IsImage keep their defaults, as a lookup is used only to complete links. The
// page URL keys are tried in the opposite order to ParseMergeResult.
DrelmoFileLinks ParseAccessLinksData(const json::object& data) {
  DrelmoFileLinks links;
  links.FileID = drelmoMapStr(data, {"file_id"});
  links.ExternalLink = drelmoMapStr(data, {"external_link"});
  links.DirectLink = drelmoMapStr(data, {"direct_link"});
  links.DetailSlug = drelmoMapStr(data, {"detail_slug", "short_id"});
  links.FileViewURL = drelmoMapStr(data, {"page_url", "file_view_url"});
  links.Thumb200 = drelmoMapStr(data, {"thumbnail_link_200", "thumb_url"});
  links.Thumb800 = drelmoMapStr(data, {"thumbnail_link_800"});
  links.ThumbAPI200 = drelmoMapStr(data, {"thumbnail_api_200"});
  links.ThumbAPI800 = drelmoMapStr(data, {"thumbnail_api_800"});
  links.ThumbURL = drelmoMapStr(data, {"thumb_url"});
  completeSlugAndThumb(links);
  return links;
}

std::string DrelmoExtractFileIDFromURL(std::string_view url) {
  std::string_view text = utf8::trimSpace(url);
  if (text.empty()) return {};
  // Relative references parse too; text that is not a valid reference gives no id.
  auto parsed = boost::urls::parse_uri_reference(text);
  if (!parsed) return {};
  for (auto param : parsed->params()) {
    // The first "id" decides, even when it is blank or has no value.
    // "/api.html?act=file-download&id=42" gives "42", so URLs made by DrelmoDownloadURL can be
    // read back.
    if (param.key == "id") return param.has_value ? utf8::trimmedCopy(param.value) : std::string();
  }
  return {};
}

// Takes the last path segment after dropping trailing slashes: "/f/abc/" gives "abc". Text without
// any slash left gives nothing, so a bare word is not taken for a slug.
std::string DrelmoExtractDetailSlug(std::string_view url) {
  std::string_view text = utf8::trimSpace(url);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(text.substr(slash + 1));
}

std::string DrelmoExtractDirectLinkSlug(std::string_view url) {
  constexpr std::string_view kMarker = "/directlink/";
  std::string_view text = utf8::trimSpace(url);
  std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + kMarker.size());
  // Without "?" or "#" the search gives npos and substr keeps the whole rest.
  // "/directlink/abc/?x=1" is cut to "abc/" here and to "abc" below.
  rest = rest.substr(0, rest.find_first_of("?#"));
  rest = utf8::trimSpace(rest);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return std::string(rest);
}

// Uses the same preference as completeSlugAndThumb but leaves the record unchanged, so it also
// serves records whose links were filled in after parsing.
std::string DrelmoResolveDetailSlug(const DrelmoFileLinks& links) {
  std::string slug = utf8::trimmedCopy(links.DetailSlug);
  if (slug.empty()) slug = DrelmoExtractDetailSlug(links.FileViewURL);
  if (slug.empty()) slug = DrelmoExtractDirectLinkSlug(links.DirectLink);
  return slug;
}

std::string DrelmoResolveFileID(std::string_view fileID, std::string_view externalLink) {
  std::string id = utf8::trimmedCopy(fileID);
  return id.empty() ? DrelmoExtractFileIDFromURL(externalLink) : id;
}

std::string drelmoTrimBase(std::string_view baseURL) {
  std::string_view b = utf8::trimSpace(baseURL);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  return std::string(b);
}

std::string DrelmoThumbnailURL(std::string_view baseURL, std::string_view fileID, int size) {
  std::string base = drelmoTrimBase(baseURL), id = utf8::trimmedCopy(fileID);
  if (base.empty() || id.empty()) return {};
  // A size of zero or less becomes 200, the same default as in DrelmoImagePreviewURL.
  return base + "/api.html?act=file-thumbnail&id=" + id + "&size=" + std::to_string(size <= 0 ? 200 : size);
}

std::string DrelmoDirectLinkURL(std::string_view baseURL, std::string_view slug) {
  std::string base = drelmoTrimBase(baseURL), s = utf8::trimmedCopy(slug);
  if (base.empty() || s.empty()) return {};
  return base + "/directlink/" + s;
}

std::string DrelmoDownloadURL(std::string_view baseURL, std::string_view fileID) {
  std::string base = drelmoTrimBase(baseURL), id = utf8::trimmedCopy(fileID);
  if (base.empty() || id.empty()) return {};
  return base + "/api.html?act=file-download&id=" + id;
}

std::string DrelmoImageEmbedURL(std::string_view baseURL, const DrelmoFileLinks& links) {
  std::string direct = utf8::trimmedCopy(links.DirectLink);
  // A direct link of another form is not used as it stands; the URL is then built from the slug,
  // and failing that from the file id.
  if (direct.find("/directlink/") != std::string::npos) return direct;
  if (std::string slug = DrelmoResolveDetailSlug(links); !slug.empty()) {
    if (std::string url = DrelmoDirectLinkURL(baseURL, slug); !url.empty()) return url;
  }
  return DrelmoDownloadURL(baseURL, DrelmoResolveFileID(links.FileID, links.ExternalLink));
}

std::string DrelmoImagePreviewURL(std::string_view baseURL, int size, const DrelmoFileLinks& links) {
  if (size <= 0) size = 200;
  std::string stored;
  // Stored links exist for sizes 200 and 800 only; a request for 400 goes straight to the built
  // thumbnail URL. ThumbURL counts as a 200 link, so it is not offered for 800.
  if (size == 200) stored = firstNonBlank({&links.Thumb200, &links.ThumbURL, &links.ThumbAPI200});
  if (size == 800) stored = firstNonBlank({&links.Thumb800, &links.ThumbAPI800});
  if (!stored.empty()) return stored;
  std::string id = DrelmoResolveFileID(links.FileID, links.ExternalLink);
  if (!id.empty()) {
    if (std::string url = DrelmoThumbnailURL(baseURL, id, size); !url.empty()) return url;
  }
  // Without a file id the direct link, which carries no size, stands in for the thumbnail.
  if (std::string slug = DrelmoResolveDetailSlug(links); !slug.empty()) return DrelmoDirectLinkURL(baseURL, slug);
  return DrelmoDownloadURL(baseURL, id);
}

}  // namespace vt::services
