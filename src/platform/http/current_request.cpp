/*
 * Keeps the current request in a thread-local pointer; scopes save and restore the previous one,
 * so they must end in reverse order.
 */
#include "platform/http/current_request.h"

namespace vt::http {
namespace {

thread_local const Request* tCurrent = nullptr;

}  // namespace

const Request* currentRequest() { return tCurrent; }

CurrentRequestScope::CurrentRequestScope(const Request& req) : previous_(tCurrent) { tCurrent = &req; }
CurrentRequestScope::~CurrentRequestScope() { tCurrent = previous_; }

}  // namespace vt::http
