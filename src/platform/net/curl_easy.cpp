/*
 * Builds and configures the libcurl handles that the transfer code runs on. A handle comes out of
 * open with its base options set; the caller adds its own, performs the call, then reads the reply
 * code or error text from the same handle. Cancellation reaches a running transfer through the
 * progress callback, which polls the caller's context.
 */
#include "platform/net/curl_easy.h"

#include <algorithm>
#include <mutex>

namespace vt::net {

namespace {

void initLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A non-zero return makes libcurl abort the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const CallContext*>(user)->isCancelled() ? 1 : 0;
}

}  // namespace

bool CurlList::append(const std::string& item) {
  curl_slist* next = curl_slist_append(list_.get(), item.c_str());
  if (!next) return false;
  (void)list_.release();  // next now heads the same nodes
  // Without the release above, reset would free the nodes that next still points to.
  list_.reset(next);
  return true;
}

Result<CurlEasy> CurlEasy::open(const char* protocols) {
  initLibraryOnce();
  CurlEasy easy;
  easy.handle_.reset(curl_easy_init());
  if (!easy.handle_) return fail("curl: cannot create a handle");
  easy.errorBuffer_ = std::make_unique<char[]>(CURL_ERROR_SIZE);
  // errorText takes an empty buffer as the sign to use the generic text.
  easy.errorBuffer_[0] = '\0';
  easy.set(CURLOPT_ERRORBUFFER, easy.errorBuffer_.get());
  easy.set(CURLOPT_PROTOCOLS_STR, protocols);
  easy.set(CURLOPT_NOSIGNAL, 1L);
  easy.set(CURLOPT_FOLLOWLOCATION, 0L);
  easy.set(CURLOPT_SSL_VERIFYPEER, 1L);
  easy.set(CURLOPT_SSL_VERIFYHOST, 2L);
  return easy;
}

// libcurl reads 0 as no limit at all, so elapsed time is raised: -5 becomes 1.
void CurlEasy::setTimeout(std::chrono::milliseconds timeout) {
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, timeout.count())));
}

void CurlEasy::stopWhenCancelled(const CallContext& ctx) {
  if (!ctx.cancelled) return;
  set(CURLOPT_XFERINFOFUNCTION, onProgress);
  set(CURLOPT_XFERINFODATA, &ctx);
  set(CURLOPT_NOPROGRESS, 0L);
}

long CurlEasy::responseCode() const {
  long status = 0;
  curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string CurlEasy::errorText(CURLcode code) const {
  return errorBuffer_[0] ? std::string(errorBuffer_.get()) : std::string(curl_easy_strerror(code));
}

}  // namespace vt::net
