#pragma once
// Shared pieces of the mail tests: a temporary project root with a current configuration, a
// time zone for one test, the local SMTP sink (scripts/services/smtp.sh) and the mails it stored.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config/config_store.h"
#include "platform/net/smtp_client.h"
#include "support/eventually.h"
#include "support/scoped_workdir.h"

namespace vt::test {

// Sets TZ for the lifetime of the guard.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// Unix seconds of a wall-clock time in the current TZ.
inline std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string base64Decode(std::string_view text) {
  std::string compact;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != ' ') compact += c;
  std::string out(compact.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(compact.data()), static_cast<int>(compact.size()));
  if (n < 0) return "";
  std::size_t pad = compact.ends_with("==") ? 2 : compact.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// A project root of its own with the given configuration current.
class MailWorkdir {
 public:
  explicit MailWorkdir(const core::Config& config) { apply(config); }
  void apply(const core::Config& config) {
    Status saved = core::SaveConfig((dir_.root() / "config.json").string(), &config);
    EXPECT_TRUE(saved) << saved.error().message;
  }
  const std::filesystem::path& root() const { return dir_.root(); }
  // The mail log lines of all days, in file-name order.
  std::vector<std::string> mailLogLines() const {
    std::vector<std::string> lines;
    auto dir = dir_.root() / "cache" / "mail_log";
    if (!std::filesystem::is_directory(dir)) return lines;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::istringstream in(readText(file));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }

 private:
  ScopedWorkdir dir_;
};

// One mail the sink stored: the X-Sink-* envelope lines, the headers and the decoded body.
struct SinkMail {
  std::string raw;
  std::string header(std::string_view name) const {
    std::string key = "\n" + std::string(name) + ": ";
    std::string text = "\n" + raw;
    std::size_t at = text.find(key);
    if (at == std::string::npos) return "";
    std::size_t start = at + key.size();
    std::size_t end = text.find("\r\n", start);
    while (end != std::string::npos && end + 2 < text.size() && text[end + 2] == ' ') end = text.find("\r\n", end + 2);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  // The decoded text of a header made of RFC 2047 "B" words.
  std::string decodedHeader(std::string_view name) const {
    std::string value = header(name), out;
    std::size_t start = 0;
    while (start < value.size()) {
      std::size_t end = value.find("\r\n ", start);
      std::string word = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) {
        out += base64Decode(word.substr(10, word.size() - 12));
      } else {
        out += word;
      }
      start = end == std::string::npos ? value.size() : end + 3;
    }
    return out;
  }
  std::string html() const {
    std::size_t at = raw.find("\r\n\r\n");
    return at == std::string::npos ? "" : base64Decode(raw.substr(at + 4));
  }
};

// The sink started by scripts/services/smtp.sh, from its environment lines.
struct SmtpSink {
  std::string host;
  int startTLSPort = 0;
  int implicitTLSPort = 0;
  std::string user;
  std::string password;
  std::filesystem::path maildir;
  std::string caFile;

  static std::optional<SmtpSink> fromEnv() {
    const char* names[] = {"VANTREL_TEST_SMTP_HOST", "VANTREL_TEST_SMTP_PORT",     "VANTREL_TEST_SMTPS_PORT",
                           "VANTREL_TEST_SMTP_USER", "VANTREL_TEST_SMTP_PASSWORD", "VANTREL_TEST_SMTP_MAILDIR"};
    for (const char* name : names)
      if (!std::getenv(name) || !*std::getenv(name)) return std::nullopt;
    SmtpSink sink{std::getenv(names[0]),
                  std::atoi(std::getenv(names[1])),
                  std::atoi(std::getenv(names[2])),
                  std::getenv(names[3]),
                  std::getenv(names[4]),
                  std::getenv(names[5]),
                  ""};
    const char* ca = std::getenv("VANTREL_TEST_SMTP_CA_FILE");
    sink.caFile = ca && *ca ? ca : (sink.maildir.parent_path() / "cert.pem").string();
    return sink;
  }

  // The transport that trusts the sink and reaches it in place of the standard ports of host.
  net::SmtpTransport transport(std::chrono::seconds conversation = std::chrono::seconds(30)) const {
    net::SmtpTransport t;
    t.caFile = caFile;
    t.connectTo = {host + ":465:127.0.0.1:" + std::to_string(implicitTLSPort),
                   host + ":587:127.0.0.1:" + std::to_string(startTLSPort)};
    t.conversationTimeout = conversation;
    return t;
  }

  // Mails stored for the recipient.
  std::vector<SinkMail> mailsTo(std::string_view recipient) const {
    std::vector<SinkMail> out;
    for (const auto& entry : std::filesystem::directory_iterator(maildir)) {
      if (entry.path().extension() != ".eml") continue;
      SinkMail mail{readText(entry.path())};
      if (mail.header("X-Sink-Rcpt-To") == recipient) out.push_back(std::move(mail));
    }
    return out;
  }
  std::optional<SinkMail> waitForMailTo(std::string_view recipient) const {
    std::optional<SinkMail> found;
    eventually([&] {
      auto mails = mailsTo(recipient);
      if (!mails.empty()) found = mails.front();
      return found.has_value();
    });
    return found;
  }
};

// A recipient no other test uses, so each test finds its own mails in the shared sink.
inline std::string uniqueRecipient(std::string_view tag) {
  static int counter = 0;
  return std::string(tag) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "@example.test";
}

// Mail settings that reach the sink through the given standard port (465 or 587).
inline core::Config sinkConfig(const SmtpSink& sink, int port) {
  core::Config c;
  c.app.name = "Sink Site";
  c.mail.enable = true;
  c.mail.smtpHost = sink.host;
  c.mail.smtpPort = port;
  c.mail.smtpUser = sink.user;
  c.mail.smtpPass = sink.password;
  c.mail.fromEmail = "noreply@example.test";
  c.mail.fromName = "Vantrel 通知";
  return c;
}

#define VT_REQUIRE_SMTP_SINK(var)                                                          \
  auto var##Env = ::vt::test::SmtpSink::fromEnv();                                         \
  if (!var##Env) GTEST_SKIP() << "VANTREL_TEST_SMTP_* not set (scripts/services/smtp.sh)"; \
  const ::vt::test::SmtpSink& var = *var##Env

}  // namespace vt::test
