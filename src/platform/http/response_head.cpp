#include "platform/http/response_head.h"

#include <charconv>
#include <ctime>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/http/content_type.h"
#include "platform/http/http_date.h"
#include "platform/http/media_type.h"

namespace vt::http {
namespace {

// The Date value changes once a second; each thread keeps the text of the current one.
const std::string& currentHttpDate() {
  thread_local int64_t second = -1;
  thread_local std::string text;
  const int64_t now = std::time(nullptr);
  if (now != second) {
    text = formatHttpDate(now);
    second = now;
  }
  return text;
}

bool isFramingField(std::string_view name) {
  return equalFoldAscii(name, "Content-Length") || equalFoldAscii(name, "Transfer-Encoding") ||
         equalFoldAscii(name, "Connection");
}

// Line breaks inside a value would let it end the header early and add lines of its own;
// spaces and tabs at either end are dropped.
void appendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  const std::size_t start = out.size();
  out += value;
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  }
  const std::string_view kept = trimAscii(std::string_view(out).substr(start));
  const std::size_t lead = static_cast<std::size_t>(kept.data() - out.data()) - start;
  const std::size_t keptSize = kept.size();
  out.erase(start, lead);
  out.resize(start + keptSize);
  out += "\r\n";
}

void appendNumber(std::string& out, uint64_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

}  // namespace

bool appendResponseHead(std::string& out, const Response& res, const ReplyFraming& f) {
  const auto& fields = res.headers.all();
  out += f.version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
  appendNumber(out, static_cast<uint64_t>(f.status));
  out += ' ';
  if (std::string_view reason = statusText(f.status); !reason.empty()) {
    out += reason;
  } else {
    out += "status code ";
    appendNumber(out, static_cast<uint64_t>(f.status));
  }
  out += "\r\n";

  // Fields in order, each name's repeats right after its first occurrence (as most replies
  // repeat nothing, the check for a repeat is a plain scan).
  std::vector<bool> written(fields.size(), false);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (written[i]) continue;
    const std::string& name = fields[i].first;
    if (isFramingField(name)) continue;
    for (std::size_t j = i; j < fields.size(); ++j) {
      if (j != i && (written[j] || !equalFoldAscii(fields[j].first, name))) continue;
      written[j] = true;
      if (fields[j].first.size() > kMaxReplyFieldSize || fields[j].second.size() > kMaxReplyFieldSize) return false;
      appendField(out, fields[j].first, fields[j].second);
    }
  }
  if (!res.headers.has("Date")) appendField(out, "Date", currentHttpDate());
  if (f.bodyAllowed) {
    if (res.bodyFile.empty() && !res.bodyInMemory().empty() && !res.headers.has("Content-Type") &&
        !res.headers.has("Content-Encoding")) {
      appendField(out, "Content-Type", sniffContentType(res.bodyInMemory()));
    }
    // A HEAD handler that wrote nothing may still state the length a GET would have.
    if (!f.head || f.length > 0) {
      out += "Content-Length: ";
      appendNumber(out, f.length);
      out += "\r\n";
    } else if (res.headers.has("Content-Length")) {
      appendField(out, "Content-Length", res.headers.get("Content-Length"));
    }
  }
  if (f.version >= 11 && !f.keepAlive) out += "Connection: close\r\n";
  if (f.version < 11 && f.keepAlive) out += "Connection: keep-alive\r\n";
  out += "\r\n";
  return true;
}

}  // namespace vt::http
