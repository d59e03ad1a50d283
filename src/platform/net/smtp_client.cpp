/*
 * Sends one message over SMTP through libcurl, in a new session for each call. The two public
 * senders only choose the encryption mode and leave the rest to runSession. It refuses bad hosts
 * and exposed credentials before it opens a handle, copies the process-wide transport settings,
 * and performs the conversation while readUpload supplies the message. failureKind then sorts a
 * failure into one worth another try or a final one. A mutex guards the shared settings.
 */
#include "platform/net/smtp_client.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/base/format.h"
#include "platform/net/curl_easy.h"

namespace vt::net {

namespace {

std::mutex transportMu;
// Built on first use. Callers must hold transportMu while they touch the returned reference.
SmtpTransport& transportSlot() {
  static SmtpTransport transport;
  return transport;
}

struct UploadCursor {
  std::string_view data;
  std::size_t offset = 0;
};

// With 10 bytes to send and room for 4, the calls return 4, 4 and 2; any further call returns 0,
// which tells libcurl that the upload has ended.
size_t readUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* cursor = static_cast<UploadCursor*>(user);
  size_t n = std::min(size * count, cursor->data.size() - cursor->offset);
  std::memcpy(buffer, cursor->data.data() + cursor->offset, n);
  cursor->offset += n;
  return n;
}

// Host names and address literals only: anything else could change the URL libcurl parses.
bool validHost(std::string_view host) {
  if (host.empty()) return false;
  // A slash, for instance, would end the host early, and an @ would turn the text before it into a
  // user name. The colon is let through for IPv6 addresses.
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// A failure the server may get over: no connection, one that dropped or ran out of time, or a
// "try again later" (4xx) reply. A refusal (5xx, credentials, an untrusted certificate) is final.
ErrorKind failureKind(CURLcode code, long reply) {
  // The server's last reply decides first, and the libcurl code counts only when that reply is
  // below 400. A 451 is Unavailable whatever the code, while a connection that drops after a 250
  // is judged by the switch.
  if (reply >= 400 && reply < 500) return ErrorKind::Unavailable;
  if (reply >= 500) return ErrorKind::BadGateway;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
      return ErrorKind::Unavailable;
    // A certificate that fails verification has a code of its own, not CURLE_SSL_CONNECT_ERROR,
    // and so ends up here.
    default:
      return ErrorKind::BadGateway;
  }
}

bool localHost(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

std::string urlHost(std::string_view host) {
  return host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
}

Status runSession(std::string_view host, int port, SmtpMode mode, const std::optional<SmtpAuth>& auth,
                  const SmtpEnvelope& envelope, const CallContext& ctx) {
  if (auto st = ctx.check(); !st) return fail(ErrorKind::Unavailable, "smtp: " + st.error().message);
  if (!validHost(host)) return fail("smtp: invalid server host");
  if (mode == SmtpMode::Plain && auth && !localHost(host)) return fail("smtp: unencrypted connection");
  // A copy of its own, so a SetSmtpTransport call during the session cannot change the strings in
  // use here.
  SmtpTransport transport = CurrentSmtpTransport();

  auto curl = net::CurlEasy::open("smtp,smtps");
  if (!curl) return fail("smtp: cannot start a session");
  // "/localhost" makes libcurl introduce itself as localhost in EHLO/HELO.
  std::string url =
      strf("%s://%s:%d/localhost", mode == SmtpMode::ImplicitTLS ? "smtps" : "smtp", urlHost(host).c_str(), port);
  // libcurl keeps pointers to these lists without copying them, so they have to outlive perform.
  net::CurlList recipients, connectTo;
  for (const std::string& to : envelope.recipients)
    if (!recipients.append("<" + to + ">")) return fail("smtp: out of memory");
  for (const std::string& entry : transport.connectTo)
    if (!connectTo.append(entry)) return fail("smtp: out of memory");
  std::string from = "<" + envelope.from + ">";
  UploadCursor cursor{envelope.message};

  curl->set(CURLOPT_URL, url.c_str());
  curl->set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(transport.connectTimeout.count()));
  // The shorter limit wins: 120 s for the conversation and 45 s left in the context give 45 s.
  curl->setTimeout(std::min<std::chrono::milliseconds>(transport.conversationTimeout, ctx.left()));
  curl->stopWhenCancelled(ctx);
  // Without CURLUSESSL_ALL libcurl would carry on in clear text (and skip AUTH) when STARTTLS
  // is refused.
  curl->set(CURLOPT_USE_SSL, static_cast<long>(mode == SmtpMode::Plain ? CURLUSESSL_NONE : CURLUSESSL_ALL));
  if (!transport.caFile.empty()) curl->set(CURLOPT_CAINFO, transport.caFile.c_str());
  if (connectTo) curl->set(CURLOPT_CONNECT_TO, connectTo.get());
  if (auth) {
    curl->set(CURLOPT_USERNAME, auth->user.c_str());
    curl->set(CURLOPT_PASSWORD, auth->password.c_str());
    // Holds libcurl to PLAIN, where it would otherwise choose among the mechanisms the server
    // offers.
    curl->set(CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
  }
  curl->set(CURLOPT_MAIL_FROM, from.c_str());
  curl->set(CURLOPT_MAIL_RCPT, recipients.get());
  // Upload mode makes libcurl send a message, which it pulls through readUpload.
  curl->set(CURLOPT_UPLOAD, 1L);
  curl->set(CURLOPT_READFUNCTION, readUpload);
  curl->set(CURLOPT_READDATA, &cursor);
  curl->set(CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(envelope.message.size()));

  CURLcode code = curl->perform();
  if (code == CURLE_OK) return {};
  return fail(failureKind(code, curl->responseCode()), "smtp: " + curl->errorText(code));
}

}  // namespace

void SetSmtpTransport(SmtpTransport transport) {
  std::lock_guard lock(transportMu);
  transportSlot() = std::move(transport);
}

SmtpTransport CurrentSmtpTransport() {
  std::lock_guard lock(transportMu);
  return transportSlot();
}

Status sendMailPlain(std::string_view host, int port, const std::optional<SmtpAuth>& auth, const SmtpEnvelope& envelope,
                     const CallContext& ctx) {
  // Only 587 asks for STARTTLS. Any other port, 25 or 2525 alike, stays in clear text with no
  // attempt to upgrade, so credentials for a remote host are refused there.
  return runSession(host, port, port == 587 ? SmtpMode::StartTLS : SmtpMode::Plain, auth, envelope, ctx);
}

Status sendMailTLS(std::string_view host, int port, const std::optional<SmtpAuth>& auth, const SmtpEnvelope& envelope,
                   const CallContext& ctx) {
  return runSession(host, port, SmtpMode::ImplicitTLS, auth, envelope, ctx);
}

}  // namespace vt::net
