/*
 * Calls the favicon handler on a hand-built request inside a scratch working directory and checks
 * which icon comes back. A usable favicon.ico in that directory wins; otherwise a built-in PNG is
 * sent, with a longer cache lifetime.
 */
#include <gtest/gtest.h>

#include "core/chrome/favicon_serve.h"
#include "core/config/config_store.h"
#include "support/scoped_workdir.h"

namespace vt::core {
namespace {

http::Response serveFavicon(const char* method) {
  http::Request req;
  req.method = method;
  req.path = "/favicon.ico";
  http::Response res;
  faviconHandler(GetConfig)(req, res);
  return res;
}

TEST(ServeFavicon, BuiltinPixelWhenNoFileExists) {
  test::ScopedWorkdir dir;
  http::Response res = serveFavicon("GET");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.headers.get("Content-Type"), "image/png");
  EXPECT_EQ(res.headers.get("Cache-Control"), "public, max-age=86400");
  EXPECT_EQ(res.body.size(), 70u);
  EXPECT_EQ(res.body.substr(1, 3), "PNG");
}

TEST(ServeFavicon, FileInWorkingDirectoryIsServedAsIcon) {
  test::ScopedWorkdir dir;
  // The length argument keeps the NUL bytes. Built from the bare literal, the string would end at
  // its first byte and be empty.
  std::string ico("\x00\x00\x01\x00\x01\x00\x10\x10\x00\x00\x01\x00\x20\x00\x68\x04\x00\x00\x16\x00\x00\x00", 22);
  dir.write("favicon.ico", ico);
  // Even for HEAD the handler fills in the body, as the last check shows.
  http::Response res = serveFavicon("HEAD");
  EXPECT_EQ(res.headers.get("Content-Type"), "image/x-icon");
  EXPECT_EQ(res.headers.get("Cache-Control"), "public, max-age=3600");
  EXPECT_EQ(res.body, ico);
}

TEST(ServeFavicon, FileWithoutFaviconSignatureIsIgnored) {
  test::ScopedWorkdir dir;
  dir.write("favicon.ico", "<html>not an icon</html>");
  EXPECT_EQ(serveFavicon("GET").headers.get("Content-Type"), "image/png");
}

}  // namespace
}  // namespace vt::core
