// The settings refused at start: every message names the field.
#include "core/config/config_check.h"

#include <gtest/gtest.h>

namespace vt::core {
namespace {

Status check(const std::string& text) { return CheckStartConfig(text); }

TEST(ConfigCheckTest, ValidSettingsPass) {
  // These rows hold the accepted edges. Zero passes for server.port, the queue wait,
  // max_open_conns, smtp_port and presign_seconds, and 65535 is still a port. A blank
  // item_url_secret or official_hub_url counts as unset, proxy entries may have spaces around
  // them, and section names and the URL scheme match in either case.
  for (
      const char* text : {
          R"({"server": {"host": "127.0.0.1", "port": 8080}})",
          R"({"Server": {"port": 65535}, "database": {"port": "3306", "max_open_conns": 0}, "mail": {"smtp_port": 0}})",
          R"({"server": {"host": "", "port": 1}, "app": {"item_url_secret": " "}})",
          R"({"server": {"port": 0}})",
          R"({"server": {"port": 80, "max_queue_wait_seconds": 0}})",
          R"({"server": {"port": 80, "max_queue_wait_seconds": 30}})",
          "\xEF\xBB\xBF{\"server\": {\"port\": 80}}",
          R"({"server": {"port": 8002}, "app": {"item_url_secret": "vantrel_0123456789abcdef0123456789ab"}})",
          R"({"server": {"port": 80}, "app": {"trusted_proxies": ["127.0.0.1", " 10.0.0.0/8 ", "fd00::/8"]}})",
          R"({"server": {"port": 80}, "r2": {"presign_seconds": 0}, "app": {"official_hub_url": " "}})",
          R"({"server": {"port": 80}, "r2": {"presign_seconds": 60}, "app": {"official_hub_url": "HTTPS://hub.test/"}})",
          R"({"server": {"port": 80}, "r2": null, "app": {"official_hub_url": "http://127.0.0.1:8101"}})",
      }) {
    // The status is kept in a variable so that a failing row can print the message behind the
    // refusal.
    Status st = check(text);
    EXPECT_TRUE(st) << text << " -> " << st.error().message;
  }
}

TEST(ConfigCheckTest, RefusedSettingsNameTheirField) {
  struct Case {
    const char* text;
    const char* field;
  };
  // Just past the accepted edges: 65536 and -1 for the port, and a /33 prefix where IPv4 has 32
  // bits. The database port is a string and refuses "0", although server.port accepts 0. A proxy
  // entry must be an address or a network, so one host name fails the whole list. The hub URL
  // needs http or https and a host. The last row uses the raw string delimiter x because its text
  // contains a closing parenthesis followed by a quote, which would end a plain raw string early.
  const Case cases[] = {
      {R"({"database": {"port": "3306"}})", "\"server\" section is missing"},
      {R"({"server": null})", "\"server\" section is missing"},
      {R"({"server": {"port": -1}})", "server.port"},
      {R"({"server": {"port": 65536}})", "server.port"},
      {R"({"server": {"port": 80, "max_queue_wait_seconds": -1}})", "server.max_queue_wait_seconds"},
      {R"({"server": {"port": 80}, "database": {"port": "33a6"}})", "database.port"},
      {R"({"server": {"port": 80}, "database": {"port": "0"}})", "database.port"},
      {R"({"server": {"port": 80}, "database": {"max_open_conns": -5}})", "database.max_open_conns"},
      {R"({"server": {"port": 80}, "database": {"max_idle_conns": -1}})", "database.max_idle_conns"},
      {R"({"server": {"port": 80}, "mail": {"smtp_port": 70000}})", "mail.smtp_port"},
      {R"({"server": {"port": 80}, "app": {"item_url_secret": "x"}})", "app.item_url_secret"},
      {R"({"server": {"port": 80}, "app": {"trusted_proxies": ["10.0.0.1", "proxy.example"]}})", "app.trusted_proxies"},
      {R"({"server": {"port": 80}, "app": {"trusted_proxies": ["10.0.0.0/33"]}})", "app.trusted_proxies"},
      {"null", "top level must be an object"},
      {R"({"server": {"port": "80"}})", "server.port"},
      {R"({"server": {"port": 80}, "r2": {"presign_seconds": -1}})", "r2.presign_seconds"},
      {R"({"server": {"port": 80}, "app": {"official_hub_url": "hub.example.com"}})", "app.official_hub_url"},
      {R"({"server": {"port": 80}, "app": {"official_hub_url": "ftp://hub.example.com"}})", "app.official_hub_url"},
      {R"({"server": {"port": 80}, "app": {"official_hub_url": "https://"}})", "app.official_hub_url"},
      {R"x({"server": {"port": 80}, "app": {"official_hub_url": "javascript:alert(1)"}})x", "app.official_hub_url"},
  };
  for (const Case& c : cases) {
    Status st = check(c.text);
    // The loop stops here if the text is accepted, since the lines below read the error, which
    // exists only on failure.
    ASSERT_FALSE(st) << c.text;
    // The field is searched for as a part of the message, so the rest of the wording may change
    // freely, but the "config: " prefix may not.
    EXPECT_NE(st.error().message.find(c.field), std::string::npos) << c.text << " -> " << st.error().message;
    EXPECT_TRUE(st.error().message.starts_with("config: ")) << st.error().message;
  }
}

}  // namespace
}  // namespace vt::core
