#pragma once
// Connecting the program to one Google account: the user signs in and
// consents in the system browser, Google sends the browser back to a
// short-lived listener on 127.0.0.1, and the code it brings is exchanged
// (with the PKCE proof) for the refresh token, which is stored sealed, and an
// access token that asks for the account's address.
#include "drive/google_config.h"
#include "platform/answer.h"
#include "platform/browser_opener.h"
#include "storage/env.h"

namespace zp::drive {

// True, or the error text. A build with the placeholder Google client answers
// "Google sign-in is not configured in this build." at once and opens
// nothing. One sign-in runs at a time: a second call while
// one waits answers an error at once. Waits for the browser at most
// config.sign_in_time_limit.
Answer sign_in_google_drive(const storage::Env& env, const GoogleConfig& config, platform::BrowserOpener* browser);

// Ends a waiting sign-in promptly (the program is closing).
void stop_sign_ins();

}  // namespace zp::drive
