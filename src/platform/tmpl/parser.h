#pragma once
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/tmpl/node.h"
#include "platform/tmpl/set.h"

namespace vt::tmpl {

// Parses one file into its templates: the first is the file's own body, named `file`, followed
// by those it defines. Function names resolve against `functions`, then the built-ins.
vt::Result<std::vector<Template>> parseTemplates(std::string_view file, std::string_view text,
                                                 const FunctionTable& functions);

// True when a tree holds nothing but white space, so it replaces no earlier definition.
bool isEmptyTree(const NodeList& body);

}  // namespace vt::tmpl
