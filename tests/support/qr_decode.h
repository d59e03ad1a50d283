#pragma once
// Reading back generated PNG QR codes in tests: the image size and the decoded text (through
// zbarimg of Debian's zbar-tools).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace vt::test {

// Width and height from the PNG header; zeros when the bytes are no PNG.
inline std::pair<uint32_t, uint32_t> pngSize(const std::string& png) {
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
  };
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  return {be32(16), be32(20)};
}

inline bool haveZbar() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

// The text of the QR code in the image; empty when none is found.
inline std::string decodeQR(const std::string& png) {
  char path[] = "/tmp/vt_qrcode_XXXXXX.png";
  int fd = mkstemps(path, 4);
  if (fd < 0) return "";
  close(fd);
  std::ofstream(path, std::ios::binary) << png;
  std::string cmd = std::string("zbarimg --quiet --raw -Sdisable -Sqrcode.enable ") + path + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  std::remove(path);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace vt::test
