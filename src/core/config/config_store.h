#pragma once
// The one process-wide configuration: loaded from config.json, read as immutable snapshots,
// changed only by writing the file and then swapping the snapshot.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "platform/base/error.h"

namespace vt::core {

// Reads, normalises, defaults and caches the file; completes missing IP database paths on disk.
Result<std::shared_ptr<const Config>> LoadConfig(std::string_view path);

// The current snapshot; null before the first successful load or save.
std::shared_ptr<const Config> GetConfig();

// Where work that outlives a request (background runs, sweeps) reads the configuration current
// when it runs, since a save may replace it meanwhile: the application passes GetConfig, a test
// its own.
using ConfigSource = std::function<std::shared_ptr<const Config>()>;

using ConfigEdit = std::function<Status(Config&)>;
// Runs the edit (when given) on a copy, writes the copy to the cached path and only then makes
// it current. A failing edit or write leaves both the file and the current snapshot as they were.
// The edit runs under the configuration lock and must not call back into this store.
Status UpdateAndSave(const ConfigEdit& edit);

// Writes a complete record to the path ("config.json" when blank) and makes it current.
Status SaveConfig(std::string_view path, const Config* config);

// A path relative to the directory of the cached configuration file, made absolute.
std::string ResolveUnderConfigDir(std::string_view path);

// Whether the file (blank: the cached path) names both IP database paths.
bool diskIPGeoPathsComplete(std::string_view path);
void PersistIPGeoDefaultsIfNeeded();

}  // namespace vt::core
