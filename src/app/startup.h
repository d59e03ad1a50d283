#pragma once

namespace vt {

// Runs the process from its command line: start-up of the chosen mode, then serving.
int runServer(int argc, char** argv);

}  // namespace vt
