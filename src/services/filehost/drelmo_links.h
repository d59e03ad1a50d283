#pragma once
// The file host's loosely shaped file descriptions turned into one record, and the URLs under
// which a stored file is shown or downloaded on the host.
#include <boost/json/object.hpp>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vt::services {

// An empty text means "not known".
struct DrelmoFileLinks {
  std::string FileID;
  std::string Filename;
  int64_t Size = 0;
  std::string ExternalLink;
  std::string DirectLink;
  std::string DetailSlug;
  std::string FileViewURL;
  std::string ThumbURL;
  std::string Thumb200;
  std::string Thumb800;
  std::string ThumbAPI200;
  std::string ThumbAPI800;
  bool IsImage = false;
};

// The text of the first key that yields one: whole numbers without a point, strings trimmed,
// other values in their printed form; absent, null and blank values are skipped.
std::string drelmoMapStr(const boost::json::object& data, std::initializer_list<std::string_view> keys);

// The result of a merge (or an instant upload) and of a link lookup.
DrelmoFileLinks ParseMergeResult(const boost::json::object& data);
DrelmoFileLinks ParseAccessLinksData(const boost::json::object& data);

std::string DrelmoExtractFileIDFromURL(std::string_view url);
std::string DrelmoExtractDetailSlug(std::string_view url);
std::string DrelmoExtractDirectLinkSlug(std::string_view url);
std::string DrelmoResolveDetailSlug(const DrelmoFileLinks& links);
std::string DrelmoResolveFileID(std::string_view fileID, std::string_view externalLink);

// The base URL trimmed of white space and trailing "/".
std::string drelmoTrimBase(std::string_view baseURL);

// Each gives empty text when the base URL or the value it needs is empty.
std::string DrelmoThumbnailURL(std::string_view baseURL, std::string_view fileID, int size);
std::string DrelmoDirectLinkURL(std::string_view baseURL, std::string_view slug);
std::string DrelmoDownloadURL(std::string_view baseURL, std::string_view fileID);
std::string DrelmoImageEmbedURL(std::string_view baseURL, const DrelmoFileLinks& links);
std::string DrelmoImagePreviewURL(std::string_view baseURL, int size, const DrelmoFileLinks& links);

}  // namespace vt::services
