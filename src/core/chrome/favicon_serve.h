#pragma once
#include "core/config/config_store.h"
#include "platform/http/handler.h"

namespace vt::core {

// GET and HEAD /favicon.ico in both run modes: the uploaded favicon that `config` names (asked
// at every request), else a favicon.ico beside the configuration or in the working directory,
// else a built-in one-pixel image.
http::Handler faviconHandler(ConfigSource config);

}  // namespace vt::core
