/*
 * Installs the hook that sends re-reads of aged kept values to background work.
 */
#include "app/kept_rereads.h"

#include <string>
#include <utility>

namespace vt::app {

void rereadAgedValuesOn(db::KeptValues& kept, services::BackgroundWork& background) {
  // The hook holds only a reference to `background`, and hands tryRun's answer back to its caller.
  kept.offPath().install([&background](db::KeptKind kind, db::OffPath::Work work) {
    return background.tryRun("kept value re-read (" + std::string(db::keptKindName(kind)) + ")", std::move(work));
  });
}

}  // namespace vt::app
