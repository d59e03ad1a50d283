#pragma once
// The wizard's view of config.json: always the file of that name in the project root.
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "platform/base/error.h"

namespace vt::setup {

inline constexpr std::string_view kInstallConfigPath = "config.json";

// A fresh record with only the wizard's listen, database and IP database defaults set.
core::Config defaultInstallConfig();

// Fills the wizard's database defaults in place (only the user counts as blank when it is all
// white space); a null record is left alone.
void normalizeInstallDatabase(core::Config* config);

// The first text trimmed when it is not blank, else the second trimmed.
std::string installDBField(std::string_view first, std::string_view second);

// The database choice a wizard page posts, each setting under one of two names.
struct InstallDBBody {
  std::string dbHost, host, dbPort, port, dbUser, user, dbPass, password, dbName, database;
};
Result<InstallDBBody> decodeInstallDBBody(std::string_view json);

// Applies the non-empty choices (a blank password never clears the stored one), normalises and
// saves the whole record to config.json.
Status applyInstallDatabaseJSON(core::Config* config, const InstallDBBody& body);

// Connects and pings with the normalised settings; the database name on success.
Result<std::string> probeInstallMySQL(core::Config config);

// config.json decoded afresh, neither defaulted nor cached. `unreadable` tells a file that could
// not be opened from one that does not parse.
struct InstallConfigError : Error {
  bool unreadable = false;
};
[[nodiscard]] std::expected<core::Config, InstallConfigError> readInstallConfigFile();

// The defaults of the import and the final step; false when the user is blank, which they
// refuse rather than guess.
bool fillInstallerDatabaseDefaults(db::DatabaseConfig& database);

}  // namespace vt::setup
