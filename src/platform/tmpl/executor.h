#pragma once
#include <string>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/tmpl/node.h"

namespace vt::tmpl {

// Runs a linked template with `data` as dot, appending to out.
vt::Status run(const Template& t, const Value& data, std::string& out);

}  // namespace vt::tmpl
