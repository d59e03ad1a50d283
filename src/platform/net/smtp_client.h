#pragma once
// One SMTP conversation over libcurl: plain, STARTTLS or implicit TLS, AUTH PLAIN, time limits.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/net/call_context.h"

namespace vt::net {

enum class SmtpMode { Plain, StartTLS, ImplicitTLS };

// AUTH PLAIN with an empty authorisation identity.
struct SmtpAuth {
  std::string user;
  std::string password;
};

struct SmtpEnvelope {
  std::string from;
  std::vector<std::string> recipients;
  std::string message;  // headers and body, CRLF line ends
};

// How mail leaves the process beyond what config.json says. Deployments keep the defaults; the
// tests trust their own sink's certificate and reach it on other ports than 25/465/587.
struct SmtpTransport {
  std::string caFile;  // blank: the system's trusted roots
  // libcurl CONNECT_TO entries "HOST:PORT:CONNECT-HOST:CONNECT-PORT"; the server name used for
  // TLS stays the configured host.
  std::vector<std::string> connectTo;
  std::chrono::seconds connectTimeout{15};
  // Bound on the whole conversation besides the call's own deadline, so a server that stops
  // answering cannot hold a task.
  std::chrono::seconds conversationTimeout{120};
};
void SetSmtpTransport(SmtpTransport transport);
SmtpTransport CurrentSmtpTransport();

// A failure is Unavailable when the server may get over it (no connection, a dropped or timed-out
// one, a 4xx reply), else final (BadGateway for the server's refusals, Internal for the settings).

// Plain TCP, upgraded with STARTTLS on port 587. Credentials never travel unencrypted except to
// localhost, 127.0.0.1 or ::1: otherwise the attempt fails before connecting.
Status sendMailPlain(std::string_view host, int port, const std::optional<SmtpAuth>& auth, const SmtpEnvelope& envelope,
                     const CallContext& ctx);
// TLS from the first byte.
Status sendMailTLS(std::string_view host, int port, const std::optional<SmtpAuth>& auth, const SmtpEnvelope& envelope,
                   const CallContext& ctx);

}  // namespace vt::net
