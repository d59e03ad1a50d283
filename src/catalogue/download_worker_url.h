#pragma once
// Download links served by the outside storage worker in front of the object store's public
// base URL: the object's path with a `download` file name, an expiry `e` and an HMAC-SHA256
// signature `sig` over the decoded path and the expiry, keyed with r2_worker_download_secret.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/sql_runner.h"

namespace vt::catalogue {

// base "/" key (each segment path-escaped) "?download=" name; empty when the base or the key is
// blank. A blank name falls back to the key's last segment, then to "download.bin".
std::string buildR2WorkerDownloadURL(std::string_view base, std::string_view key, std::string_view fileName);

// The URL with `e` (now + lifetime) and `sig` set and its query written in name order; the URL
// unchanged when the secret is blank, the URL does not parse or its path is empty.
std::string signWorkerDownloadURL(std::string_view secret, std::string_view url, int64_t lifetimeSeconds,
                                  int64_t nowUnix);
// The same with the site's secret and the current time.
std::string signR2WorkerDownloadURL(db::SqlRunner& db, std::string_view url, int64_t lifetimeSeconds);

}  // namespace vt::catalogue
