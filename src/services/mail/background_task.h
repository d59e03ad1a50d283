#pragma once
// Mail work runs in detached tasks of its own so that no request ever waits for a server.
#include <functional>
#include <string>

namespace vt {

// Runs work on a new detached thread. An exception escaping it is logged as panicPrefix
// followed by the exception text and never ends the process.
void startMailTask(std::string panicPrefix, std::function<void()> work);

}  // namespace vt
