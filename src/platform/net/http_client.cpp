/*
 * Turns a small request into an httpTransfer call without a sink, so the reply body gathers in
 * memory up to the limit and whatever follows is read and dropped.
 */
#include "platform/net/http_client.h"

namespace vt::net {

Result<IncomingReply> sendRequest(const OutgoingRequest& request, const CallContext& ctx) {
  return httpTransfer(HttpCall{request.method, request.url, request.headers, request.body}, ctx, {},
                      HttpOptions{.maxKeptBody = request.maxBodyBytes,
                                  .cutLongBody = true,
                                  .connectTimeout = std::chrono::milliseconds(0),
                                  .timeout = request.timeout,
                                  .untypedBodyAsForm = true});
}

}  // namespace vt::net
