#pragma once
// Linking: each template is copied once per HTML context it is entered in, with every action's
// escapers chosen from its context and every {{template}} call pointed at the right copy.
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/base/error.h"
#include "platform/tmpl/node.h"

namespace vt::tmpl {

using TemplateMap = std::map<std::string, std::shared_ptr<const Template>, std::less<>>;

struct Program {
  std::deque<Template> derived;                                 // stable addresses
  std::map<std::string, const Template*, std::less<>> entries;  // each name entered as a page
};

vt::Result<std::shared_ptr<const Program>> link(const TemplateMap& templates);

}  // namespace vt::tmpl
