#pragma once
#include "core/config/config.h"
#include "db/sql_runner.h"

namespace vt::sitesettings {

// Start-up: fills a blank site name, keywords or description of config.json from the older
// site_name, site_keywords and site_description settings; failures are only logged. The
// configuration given is the one loaded at start-up; the copy is written through the store.
void MigrateSiteSEOToAppConfig(db::SqlRunner* db, const core::Config* config);

}  // namespace vt::sitesettings
