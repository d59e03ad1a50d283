#include "platform/mysql/link_watch.h"

namespace vt::mysql {

namespace {
thread_local bool unreachable = false;
}

void noteDatabaseUnreachable() { unreachable = true; }

bool takeDatabaseUnreachable() {
  const bool seen = unreachable;
  unreachable = false;
  return seen;
}

}  // namespace vt::mysql
