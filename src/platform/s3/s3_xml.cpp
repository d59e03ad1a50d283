/*
 * Escapes text for XML request bodies and pulls element contents out of replies by plain string
 * search, without building a tree. Lookup first collects raw slices of the input, then unescapes
 * the first one into a new string.
 */
#include "platform/s3/s3_xml.h"

#include <cstdint>
#include <cstdlib>

#include "platform/base/utf8.h"

namespace vt::s3::xml {

namespace {

// Works in one pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
std::string unescape(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    std::size_t amp = s.find('&');
    out.append(s.substr(0, amp));
    if (amp == std::string_view::npos) break;
    s.remove_prefix(amp);
    std::size_t semi = s.find(';');
    // An "&" with no ";" after it is kept as text, along with the rest of the input.
    if (semi == std::string_view::npos) {
      out.append(s);
      break;
    }
    std::string_view entity = s.substr(1, semi - 1);
    if (entity == "amp")
      out += '&';
    else if (entity == "lt")
      out += '<';
    else if (entity == "gt")
      out += '>';
    else if (entity == "quot")
      out += '"';
    else if (entity == "apos")
      out += '\'';
    else if (entity.starts_with('#')) {
      // "&#65;" and "&#x41;" both give "A". Empty digits, trailing junk or a value above 0x10FFFF
      // leave the reference as it was written.
      bool hexForm = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X');
      std::string digits(entity.substr(hexForm ? 2 : 1));
      char* end = nullptr;
      unsigned long cp = std::strtoul(digits.c_str(), &end, hexForm ? 16 : 10);
      if (digits.empty() || *end || cp > 0x10FFFF)
        out.append(s.substr(0, semi + 1));
      else
        utf8::append(out, static_cast<char32_t>(cp));
    } else {
      out.append(s.substr(0, semi + 1));
    }
    s.remove_prefix(semi + 1);
  }
  return out;
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\r':
        // XML parsers turn a literal carriage return into a newline, so a key containing one
        // survives only as a character reference.
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The returned views point into xml, which must outlive them. An unfinished tag or missing close
// ends the search and keeps what was found so far.
std::vector<std::string_view> elements(std::string_view xml, std::string_view tag) {
  std::vector<std::string_view> found;
  std::string open = "<" + std::string(tag);
  std::string close = "</" + std::string(tag) + ">";
  std::size_t pos = 0;
  while ((pos = xml.find(open, pos)) != std::string_view::npos) {
    std::size_t after = pos + open.size();
    if (after >= xml.size()) break;
    char next = xml[after];
    // Searching for "Key" also hits "<KeyCount>"; the character after the name tells them apart.
    if (next != '>' && next != ' ' && next != '/' && next != '\t' && next != '\n' && next != '\r') {
      pos = after;  // a longer tag name sharing the prefix
      continue;
    }
    std::size_t gt = xml.find('>', after);
    if (gt == std::string_view::npos) break;
    if (xml[gt - 1] == '/') {  // <tag/>
      // An empty view keeps a self-closed element in the results, in its place.
      found.emplace_back();
      pos = gt + 1;
      continue;
    }
    std::size_t end = xml.find(close, gt + 1);
    if (end == std::string_view::npos) break;
    found.push_back(xml.substr(gt + 1, end - gt - 1));
    pos = end + close.size();
  }
  return found;
}

std::string text(std::string_view xml, std::string_view tag) {
  auto all = elements(xml, tag);
  return all.empty() ? "" : unescape(all.front());
}

}  // namespace vt::s3::xml
