#pragma once
// Where the site reads its aged kept values again: on its background work, each re-read named by
// its kind (an exception escaping one is logged under that name).
#include "db/kept/kept_values.h"
#include "services/background/background_work.h"

namespace vt::app {

// Until the off path is uninstalled (db::OffPath::install with none), which the site does before
// it stops `background`.
void rereadAgedValuesOn(db::KeptValues& kept, services::BackgroundWork& background);

}  // namespace vt::app
