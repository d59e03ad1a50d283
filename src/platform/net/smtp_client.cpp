#include "platform/net/smtp_client.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "platform/base/format.h"

namespace vt {

namespace {

std::mutex transportMu;
SmtpTransport& transportSlot() {
  static SmtpTransport transport;
  return transport;
}

struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

bool appendTo(CurlList& list, const std::string& item) {
  curl_slist* next = curl_slist_append(list.get(), item.c_str());
  if (!next) return false;
  list.release();
  list.reset(next);
  return true;
}

struct UploadCursor {
  std::string_view data;
  std::size_t offset = 0;
};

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
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

bool localHost(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

std::string urlHost(std::string_view host) {
  return host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Status runSession(std::string_view host, int port, SmtpMode mode, const std::optional<SmtpAuth>& auth,
                  const SmtpEnvelope& envelope) {
  if (!validHost(host)) return fail("smtp: invalid server host");
  if (mode == SmtpMode::Plain && auth && !localHost(host)) return fail("smtp: unencrypted connection");
  initCurlOnce();
  SmtpTransport transport = CurrentSmtpTransport();

  std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
  if (!curl) return fail("smtp: cannot start a session");
  CURL* c = curl.get();
  // "/localhost" makes libcurl introduce itself as localhost in EHLO/HELO.
  std::string url = strf("%s://%s:%d/localhost", mode == SmtpMode::ImplicitTLS ? "smtps" : "smtp",
                         urlHost(host).c_str(), port);
  CurlList recipients, connectTo;
  for (const std::string& to : envelope.recipients)
    if (!appendTo(recipients, "<" + to + ">")) return fail("smtp: out of memory");
  for (const std::string& entry : transport.connectTo)
    if (!appendTo(connectTo, entry)) return fail("smtp: out of memory");
  std::string from = "<" + envelope.from + ">";
  UploadCursor cursor{envelope.message};
  char errorBuffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(transport.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(transport.conversationTimeout.count()));
  // Without CURLUSESSL_ALL libcurl would carry on in clear text (and skip AUTH) when STARTTLS
  // is refused.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(mode == SmtpMode::Plain ? CURLUSESSL_NONE : CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!transport.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, transport.caFile.c_str());
  if (connectTo) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.get());
  if (auth) {
    curl_easy_setopt(c, CURLOPT_USERNAME, auth->user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, auth->password.c_str());
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &cursor);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(envelope.message.size()));

  CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) return {};
  return fail(strf("smtp: %s", errorBuffer[0] ? errorBuffer : curl_easy_strerror(code)));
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

Status sendMailPlain(std::string_view host, int port, const std::optional<SmtpAuth>& auth,
                     const SmtpEnvelope& envelope) {
  return runSession(host, port, port == 587 ? SmtpMode::StartTLS : SmtpMode::Plain, auth, envelope);
}

Status sendMailTLS(std::string_view host, int port, const std::optional<SmtpAuth>& auth, const SmtpEnvelope& envelope) {
  return runSession(host, port, SmtpMode::ImplicitTLS, auth, envelope);
}

}  // namespace vt
