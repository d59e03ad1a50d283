#pragma once
// What may be uploaded straight to the object store: the upload kinds with their size limits
// and accepted files, the object key of a new upload and the cleaned client file name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "services/item_files/safe_file_name.h"  // safeOriginalFilename, for upload callers

namespace vt::accounts {

inline constexpr int64_t kBytesPerMB = 1048576;

// The kind's limit in bytes under the storage settings; 0 for a kind that is not uploaded here.
int64_t uploadLimitBytes(std::string_view kind, const core::R2Config& settings);

// The file name's last extension, lower-cased, without the dot; empty when it has none.
std::string fileNameExtension(std::string_view fileName);

// The content type stored and signed for the upload, derived from the extension alone, when
// both the extension and the browser's content type fit the kind; none otherwise. The browser's
// type is only a consistency check: it never reaches the store.
std::optional<std::string> acceptedUploadContentType(std::string_view kind, std::string_view extension,
                                                     std::string_view clientContentType);

// "YYYY/MM/DD/<32 hex digits>.<extension or bin>" from the local date at `now`.
std::string newUploadObjectKey(std::string_view extension, int64_t now);

// 2n lower-case hex digits of n random bytes; the Unix time in nanoseconds when the random
// source fails.
std::string randomHex(std::size_t n);

}  // namespace vt::accounts
