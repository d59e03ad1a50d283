#pragma once
// The libcurl easy handle behind every outgoing call: the library initialised once per process,
// no signals, peers and host names verified, only the protocols the call names, redirects left to
// the caller, and the library's own text kept for a failure.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/base/error.h"
#include "platform/net/call_context.h"

namespace vt::net {

// A libcurl string list (header lines, recipients, connect-to entries).
class CurlList {
 public:
  // False when libcurl is out of memory; the list is then unchanged.
  bool append(const std::string& item);
  curl_slist* get() const { return list_.get(); }
  explicit operator bool() const { return list_ != nullptr; }

 private:
  struct Free {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
  };
  std::unique_ptr<curl_slist, Free> list_;
};

class CurlEasy {
 public:
  // protocols as libcurl names them, "http,https" or "smtp,smtps". Fails only when libcurl is
  // out of memory.
  static Result<CurlEasy> open(const char* protocols);

  CURL* get() const { return handle_.get(); }
  template <class T>
  void set(CURLoption option, T value) {
    curl_easy_setopt(handle_.get(), option, value);
  }
  // The whole call ends after timeout (at least a millisecond).
  void setTimeout(std::chrono::milliseconds timeout);
  // The call ends when the context is cancelled; the context must outlive the call.
  void stopWhenCancelled(const CallContext& ctx);

  CURLcode perform() { return curl_easy_perform(handle_.get()); }
  long responseCode() const;
  // libcurl's detailed text of the last failure, else the code's generic text.
  std::string errorText(CURLcode code) const;

 private:
  struct Cleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
  };
  CurlEasy() = default;
  std::unique_ptr<CURL, Cleanup> handle_;
  std::unique_ptr<char[]> errorBuffer_;  // libcurl keeps its address, so it must not move
};

}  // namespace vt::net
