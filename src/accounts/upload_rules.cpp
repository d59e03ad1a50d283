/*
 * Decides which uploads are accepted, how large they may be and under which key they are stored.
 * The kind selects the size limit and the extension table; the extension, not the browser's type,
 * selects the content type that is returned. Kinds are compared exactly, so callers pass them
 * trimmed and lower-cased. Object keys join the local date, random hex and the extension.
 */
#include "accounts/upload_rules.h"

#include <chrono>
#include <ctime>

#include "accounts/random_text.h"
#include "platform/base/ascii.h"
#include "platform/base/format.h"
#include "platform/base/utf8.h"
#include "services/storage/r2_settings.h"

namespace vt::accounts {

using namespace vt::core;

namespace {

constexpr std::size_t kMaxAttachmentExtension = 10;

struct ExtensionType {
  std::string_view extension;
  std::string_view contentType;
};

constexpr ExtensionType kImageTypes[] = {
    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"}, {"gif", "image/gif"}, {"webp", "image/webp"}};
constexpr ExtensionType kVideoTypes[] = {{"mp4", "video/mp4"}, {"webm", "video/webm"}, {"ogg", "video/ogg"}};

// Matches exactly, so the extension must already be lower-cased and without its dot.
std::optional<std::string> typeFor(std::span<const ExtensionType> table, std::string_view extension) {
  for (const ExtensionType& t : table) {
    if (t.extension == extension) return std::string(t.contentType);
  }
  return std::nullopt;
}

bool isImageKind(std::string_view kind) {
  return kind == "screenshot" || kind == "article_cover" || kind == "article_image";
}

// A setting of zero or less means the fallback. A setting of 5 gives 5 * 1048576 = 5242880 bytes.
int64_t mbOr(int64_t mb, int64_t fallback) { return (mb > 0 ? mb : fallback) * kBytesPerMB; }

// Attachments have no table of accepted extensions, so this bounds what can end up in their object
// key: 1 to 10 lower-case ASCII letters or digits.
bool plainExtension(std::string_view extension) {
  if (extension.empty() || extension.size() > kMaxAttachmentExtension) return false;
  for (char c : extension) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace

int64_t uploadLimitBytes(std::string_view kind, const R2Config& settings) {
  if (isImageKind(kind)) return mbOr(settings.maxScreenshotMB, services::kDefaultMaxScreenshotMB);
  if (kind == "video") return mbOr(settings.maxVideoMB, services::kDefaultMaxVideoMB);
  if (kind == "archive") return mbOr(settings.maxArchiveMB, services::kDefaultMaxArchiveMB);
  // Attachments share the screenshot setting but have their own fallback of 20 MB.
  if (kind == "attachment") return mbOr(settings.maxScreenshotMB, 20);
  return 0;
}

// Dots in directory names do not count: "a.b/readme" gives an empty string, "a/b.tar.GZ" gives
// "gz". A name that ends in a dot also gives an empty string.
std::string fileNameExtension(std::string_view fileName) {
  std::size_t slash = fileName.rfind('/');
  std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string() : lowerAscii(base.substr(dot + 1));
}

std::optional<std::string> acceptedUploadContentType(std::string_view kind, std::string_view extension,
                                                     std::string_view clientContentType) {
  const std::string ext = lowerAscii(extension);
  const std::string type = lowerAscii(utf8::trimSpace(clientContentType));
  if (isImageKind(kind)) {
    // Any image type passes here and the table then decides: "png" sent as image/jpeg is accepted
    // as image/png.
    if (!type.starts_with("image/")) return std::nullopt;
    return typeFor(kImageTypes, ext);
  }
  if (kind == "video") {
    // An ogg file may be reported as audio or application; it is still returned as video/ogg.
    bool videoType = type.starts_with("video/") || (ext == "ogg" && (type == "audio/ogg" || type == "application/ogg"));
    if (!videoType) return std::nullopt;
    return typeFor(kVideoTypes, ext);
  }
  if (kind == "archive") {
    if (ext != "zip" || (type != "application/zip" && type != "application/x-zip-compressed")) return std::nullopt;
    return std::string("application/zip");
  }
  // Attachments are only ever downloaded, never shown inline, whatever the browser called them.
  if (kind == "attachment" && plainExtension(ext)) return std::string("application/octet-stream");
  return std::nullopt;
}

std::string randomHex(std::size_t n) {
  auto bytes = randomBytes(n);
  if (!bytes) {
    // This fallback is decimal and its length does not depend on n, so callers must not count on
    // 2n characters.
    auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return std::to_string(nanos.count());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  // The unsigned type keeps the shift from giving a negative index. Byte 0xAF gives index 10, then
  // 15: "af".
  for (unsigned char c : *bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

std::string newUploadObjectKey(std::string_view extension, int64_t now) {
  std::time_t t = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&t, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y/%m/%d", &local);
  std::string ext = extension.empty() ? std::string("bin") : lowerAscii(extension);
  return strf("%s/%s.%s", date, randomHex(16).c_str(), ext.c_str());
}

}  // namespace vt::accounts
