#pragma once
#include <string>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/tmpl/node.h"
#include "platform/tmpl/viewer_parts.h"

namespace vt::tmpl {

// Runs a linked template with `data` as dot, appending to out.
vt::Status run(const Template& t, const Value& data, std::string& out);

// The same, leaving each call of a viewer part as a piece of its own (viewer_parts.h): the text
// before it goes into the pieces too, the text after the last one stays in out.
vt::Status runParted(const Template& t, const Value& data, std::vector<PartedRender::Piece>& pieces, std::string& out);

// Runs a viewer part with `arg` as dot, its placeholders filled in from viewer.
vt::Status runPart(const Template& part, const Value& arg, const Map& viewer, std::string& out);

}  // namespace vt::tmpl
