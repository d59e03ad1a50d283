/*
 * Checks how a content type is picked, from a file name's extension or from a body's leading
 * bytes, and how HTTP dates are written and read back. Each test runs a table of inputs through
 * one free function and streams the input into the failure message, so a broken row names itself.
 * The tests share no state, and a row can be added without touching the others.
 */
#include "platform/http/content_type.h"

#include <gtest/gtest.h>

#include "platform/http/http_date.h"

namespace vt::http {
namespace {

using namespace std::string_literals;

TEST(ContentTypeByExtension, KnownAndUnknown) {
  // Only a dot in the last path segment counts, and letter case does not: "dir.v2/app.JS" is
  // JavaScript, "bundle.js.map" goes by "map", and "dir.d/noext" has no extension at all. Missing
  // and unknown extensions both give an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {"a.html", "text/html; charset=utf-8"},
      {"dir.v2/app.JS", "text/javascript; charset=utf-8"},
      {"x.css", "text/css; charset=utf-8"},
      {"font.woff2", "font/woff2"},
      {"pic.JPEG", "image/jpeg"},
      {"icon.svg", "image/svg+xml"},
      {"app.mjs", "text/javascript; charset=utf-8"},
      {"m.wasm", "application/wasm"},
      {"bundle.js.map", "application/json"},
      {"README", ""},
      {"archive.unknownext", ""},
      {"dir.d/noext", ""},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(contentTypeByExtension(name), want) << name;
}

TEST(SniffContentType, SignaturesThenText) {
  // Rows with a zero byte need the s suffix: a plain literal would end at its first zero, turning
  // "\0asm" into an empty string. The mp4 literal is split because \x18 would otherwise take the
  // following "f" as another hex digit. A tag must match whole, so "<p>" is HTML and "<pre>" is
  // not.
  const std::pair<std::string, std::string> cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"  \n<!DOCTYPE html><html>", "text/html; charset=utf-8"},
      {"<HtMl>", "text/html; charset=utf-8"},
      {"<p>para", "text/html; charset=utf-8"},
      {"<pre>not html", "text/plain; charset=utf-8"},
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"GIF89a...", "image/gif"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"PK\x03\x04rest", "application/zip"},
      {"\x1F\x8B\x08\0"s, "application/x-gzip"},
      {"\0\0\0\x18"
       "ftypmp42\0\0\0\0mp42isom"s,
       "video/mp4"},
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {"wOF2\0\1"s, "font/woff2"},
      {"\0asm\1\0\0\0"s, "application/wasm"},
      {"\xEF\xBB\xBFtext", "text/plain; charset=utf-8"},
      {"plain words, 中文", "text/plain; charset=utf-8"},
      {"bin\x01\x02", "application/octet-stream"},
  };
  for (const auto& [data, want] : cases) EXPECT_EQ(sniffContentType(data), want) << data;
  // Only the first 512 bytes count.
  EXPECT_EQ(sniffContentType(std::string(512, 'a') + "\x01"), "text/plain; charset=utf-8");
}

TEST(HttpDate, FormatsAndParsesTheThreeForms) {
  EXPECT_EQ(formatHttpDate(1136214245), "Mon, 02 Jan 2006 15:04:05 GMT");
  // Three spellings of one instant must give the same number, including the form that pads the day
  // with a space. A zone other than GMT or an unknown month gives no value.
  const std::pair<std::string, std::optional<int64_t>> cases[] = {
      {"Mon, 02 Jan 2006 15:04:05 GMT", 1136214245},
      {"Monday, 02-Jan-06 15:04:05 GMT", 1136214245},
      {"Mon Jan  2 15:04:05 2006", 1136214245},
      {"Mon, 02 Jan 2006 15:04:05 PST", std::nullopt},
      {"Mon, 02 Foo 2006 15:04:05 GMT", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseHttpDate(text), want) << text;
}

}  // namespace
}  // namespace vt::http
