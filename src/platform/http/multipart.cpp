#include "platform/http/multipart.h"

#include <optional>

#include "platform/http/media_type.h"

namespace vt::http {
namespace {

// Reads one line ending in LF (an optional CR before it is dropped); nullopt at the end of input.
std::optional<std::string_view> readLine(std::string_view body, std::size_t& pos) {
  if (pos >= body.size()) return std::nullopt;
  std::size_t nl = body.find('\n', pos);
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view line = body.substr(pos, nl - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = nl + 1;
  return line;
}

std::string baseName(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (name == "/") return "/";
  std::size_t slash = name.rfind('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// A delimiter line is the delimiter followed by "--" or by padding and a line end; text that
// merely starts like one belongs to the part's content.
bool delimiterEndsAt(std::string_view body, std::size_t pos) {
  if (body.substr(pos, 2) == "--") return true;
  while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
  return pos < body.size() && (body[pos] == '\n' || body.substr(pos, 2) == "\r\n");
}

// Position just after the first delimiter line of the body (a preamble may come before it).
std::optional<std::size_t> firstDelimiterEnd(std::string_view body, std::string_view delim) {
  std::size_t pos = 0;
  while (true) {
    if (body.substr(pos, delim.size()) == delim && delimiterEndsAt(body, pos + delim.size())) {
      return pos + delim.size();
    }
    std::size_t nl = body.find('\n', pos);
    if (nl == std::string_view::npos) return std::nullopt;
    pos = nl + 1;
  }
}

void addPart(MultipartForm& form, const Headers& headers, std::string_view content) {
  MediaType disposition = parseMediaType(headers.get("Content-Disposition"));
  if (disposition.type != "form-data") return;
  std::string name = disposition.param("name");
  if (name.empty()) return;
  std::string filename = disposition.param("filename");
  if (filename.empty()) {
    form.values.add(std::move(name), std::string(content));
    return;
  }
  form.files.push_back(
      UploadedFile{std::move(name), baseName(filename), headers.get("Content-Type"), std::string(content)});
}

}  // namespace

MultipartForm parseMultipart(std::string_view body, std::string_view boundary) {
  MultipartForm form;
  if (boundary.empty()) return form;
  const std::string delim = "--" + std::string(boundary);
  const std::string nextDelim = "\n" + delim;
  std::optional<std::size_t> start = firstDelimiterEnd(body, delim);
  if (!start) return form;
  std::size_t pos = *start;
  while (true) {
    if (body.substr(pos, 2) == "--") return form;                // closing delimiter
    std::optional<std::string_view> rest = readLine(body, pos);  // padding after the delimiter
    if (!rest || !trimAscii(*rest).empty()) return form;
    Headers headers;
    while (true) {
      std::optional<std::string_view> line = readLine(body, pos);
      if (!line) return form;
      if (line->empty()) break;
      std::size_t colon = line->find(':');
      if (colon == std::string_view::npos) return form;
      headers.add(trimAscii(line->substr(0, colon)), std::string(trimAscii(line->substr(colon + 1))));
    }
    std::size_t end = body.find(nextDelim, pos);
    while (end != std::string_view::npos && !delimiterEndsAt(body, end + nextDelim.size())) {
      end = body.find(nextDelim, end + 1);
    }
    if (end == std::string_view::npos) return form;
    std::size_t contentEnd = end > pos && body[end - 1] == '\r' ? end - 1 : end;
    addPart(form, headers, body.substr(pos, contentEnd - pos));
    pos = end + nextDelim.size();
  }
}

}  // namespace vt::http
