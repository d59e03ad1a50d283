#pragma once
// What a refused sign-in or registration form keeps of what the visitor typed, across the
// redirect back to the form: a short-lived HttpOnly cookie scoped to the form's path. Passwords
// and the captcha are never kept.
#include <initializer_list>
#include <string_view>

#include "platform/base/value.h"
#include "platform/http/request.h"
#include "platform/http/response.h"

namespace vt::accounts {

inline constexpr std::string_view kTypedValuesCookie = "vt_form_keep";

// The named form values that are not empty, each cut to 256 characters, by name: what a form
// shown again at once fills in.
Map typedValuesOf(const http::Values& form, std::initializer_list<std::string_view> names);

// Keeps the named form values (as typedValuesOf) for the page at path.
void keepTypedValues(http::Response& res, std::string_view path, const http::Values& form,
                     std::initializer_list<std::string_view> names);

// The kept values by name (empty when there are none) and the cookie expired, so that they
// fill the form once.
Map takeTypedValues(const http::Request& req, http::Response& res, std::string_view path);

}  // namespace vt::accounts
