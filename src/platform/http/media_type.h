#pragma once
// Header values of the form `type/subtype; key=value; key="quoted value"`.
#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::http {

struct MediaType {
  std::string type;                                         // lower-cased, "" when the header is empty
  std::vector<std::pair<std::string, std::string>> params;  // keys lower-cased

  std::string param(std::string_view key) const;
  bool hasParam(std::string_view key) const;
};

MediaType parseMediaType(std::string_view header);

std::string_view trimAscii(std::string_view s);  // spaces and tabs at both ends
template <class S>
requires std::same_as<S, std::string> std::string_view trimAscii(S&& s)
= delete;  // a view of a temporary would outlive it

}  // namespace vt::http
