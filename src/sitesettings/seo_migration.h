#pragma once
#include "db/sql_runner.h"

namespace vt {

// Start-up: fills a blank site name, keywords or description of config.json from the older
// site_name, site_keywords and site_description settings; failures are only logged.
void MigrateSiteSEOToAppConfig(SqlRunner* db);

}  // namespace vt
