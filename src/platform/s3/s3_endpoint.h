#pragma once
// Where the requests for one bucket and key go. An endpoint whose host is an IP address or
// localhost is addressed path-style; others virtual-hosted (the bucket as the first host label)
// when the bucket name is a plain DNS label.
#include <string>
#include <string_view>

#include "platform/base/error.h"

namespace vt::s3 {

class S3Endpoint {
 public:
  static Result<S3Endpoint> parse(std::string_view url);

  // The Host header value: host, plus ":port" when the port is not the scheme's default.
  std::string hostHeader(std::string_view bucket) const;
  // The encoded request path of the object (of the bucket when key is empty).
  std::string objectPath(std::string_view bucket, std::string_view key) const;
  std::string objectURL(std::string_view bucket, std::string_view key) const;
  // scheme://host[:port] of the bucket's requests, as browsers compare origins.
  std::string origin(std::string_view bucket) const;
  bool pathStyle(std::string_view bucket) const;

 private:
  std::string scheme_;
  std::string host_;      // as written in the URL (IPv6 in brackets)
  std::string port_;      // "" for the scheme's default
  std::string basePath_;  // encoded, no trailing "/"
  bool ipOrLocalhost_ = false;
};

}  // namespace vt::s3
