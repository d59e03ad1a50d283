#pragma once
// The wizard's last writes: the install lock and the restart marker, both plain text in place.
#include "platform/base/error.h"

namespace vt::setup {

// Writes the lock, then the restart marker (whose failure is only logged).
Status createInstallLock();
// Writes the current time in Unix nanoseconds to the restart marker.
Status MarkNeedRestart();

}  // namespace vt::setup
