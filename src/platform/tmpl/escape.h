#pragma once
#include <string>

#include "platform/base/value.h"
#include "platform/tmpl/node.h"

namespace vt::tmpl {

// Writes v to out through the escapers of an action.
void writeEscaped(const Value& v, const EscapeChain& chain, std::string& out);

// The text forms of the html, js and urlquery built-ins.
void appendHtmlEscaped(std::string_view s, std::string& out);
void appendJsEscaped(std::string_view s, std::string& out);
void appendQueryEscaped(std::string_view s, std::string& out);

}  // namespace vt::tmpl
