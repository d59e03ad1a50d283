#include "app/startup.h"

namespace vt {

int runServer(int, char**) { return 0; }

}  // namespace vt
