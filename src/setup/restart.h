#pragma once
// After a successful installation the process replaces itself with a fresh copy of the program,
// which finds the install lock and starts in normal mode.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"

namespace vt::setup {

struct RestartPlan {
  std::string executable;         // the image to run
  std::vector<std::string> argv;  // argv[0] included
  std::string directory;          // working directory of the new image
};

// The project's own test and benchmark runners: re-executing one would rerun the suite forever.
bool isDevelopmentBuild(std::string_view executablePath);

// False when the program's executable cannot be determined or is a development build.
bool CanInstallSelfRestart();

// Sets the self-restart in motion at most once per process: after 600 ms (time for the install
// reply to reach the browser) the process re-executes itself with its original arguments in its
// original working directory. Returns whether a restart is on its way.
bool ScheduleInstallSelfRestart();

// Replaces the process image with the plan's. Descriptors beyond standard error are closed on
// the way, so the listening socket is free for the new image to bind. Returns only on failure,
// with the working directory restored.
Error execSelf(const RestartPlan& plan);

}  // namespace vt::setup
