/*
 * Hands out the policy text from content_policy_value.h as a view.
 */
#include "host/content_policy.h"

#include "content_policy_value.h"

namespace zp {

std::string_view content_security_policy() { return kContentSecurityPolicy; }

}  // namespace zp
