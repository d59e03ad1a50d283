#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::core {

inline constexpr std::string_view kDefaultListenHost = "0.0.0.0";
inline constexpr int kDefaultListenPort = 8002;

// "host:port" to listen on: a blank host means every interface, a port of 0 or less the default.
std::string listenAddr(std::string_view host, int64_t port);

}  // namespace vt::core
