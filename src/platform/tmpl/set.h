#pragma once
// A set of named templates with contextual HTML escaping, parsed once and executed many times.
//
// Language: text and {{actions}} with pipelines, variables, if/else, range, with, define,
// template, block, break/continue, comments and {{- -}} trimming, the usual built-ins
// (and or not eq ne lt le gt ge len index slice print printf println html js urlquery) and
// the functions given to the set. Every action's escaping is fixed when the set is linked, from
// the HTML context it appears in; TrustedHtml and TrustedScript values pass unescaped only in
// HTML text and in <script> respectively.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/tmpl/viewer_parts.h"

namespace vt::tmpl {

// A template function; an error ends the execution of the whole page.
using Function = std::function<vt::Result<vt::Value>(std::span<const vt::Value> args)>;
// Functions by the name templates call them; they shadow built-ins of the same name.
using FunctionTable = std::map<std::string, Function, std::less<>>;

class Set {
 public:
  explicit Set(FunctionTable functions = {});
  ~Set();
  Set(Set&&) noexcept;
  Set& operator=(Set&&) noexcept;

  // Parses one file: its text becomes the template `name`, and each {{define}} in it a template
  // of its own. A name defined again by a later call replaces the earlier definition (an empty
  // file body replaces nothing); defining one name twice in the same file is an error. The whole
  // set is linked again afterwards, so escaping errors show here too. On any error the set is
  // left as it was; messages read "template: <file>:<line>: ...".
  vt::Status parse(std::string_view name, std::string_view text);
  // Reads and parses a file; `name` defaults to the path as given.
  vt::Status parseFile(const std::filesystem::path& path, std::string_view name = {});

  bool has(std::string_view name) const;

  // Runs template `name` with `data` as dot. Any execution error fails the whole render.
  // Safe to call from many threads at once as long as nobody parses into the set meanwhile.
  vt::Result<std::string> execute(std::string_view name, const vt::Value& data) const;
  // The same with the calls of viewer parts left to fill in per viewer (viewer_parts.h).
  vt::Result<PartedRender> executeParted(std::string_view name, const vt::Value& data) const;

 private:
  struct Impl;
  // The page template `name`, when it can be run on its own.
  vt::Result<const Template*> page(std::string_view name) const;

  std::unique_ptr<Impl> impl_;
};

}  // namespace vt::tmpl
