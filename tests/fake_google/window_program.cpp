// The program's own window, talking to a fake Google server instead of
// Google: the real shell and page, with every Google request sent to the
// given address and the sign-in page followed by the fake browser, so the
// window tests can sign in and sync without a real browser or account.
//
// Usage: zp-window-fake-google <fake-google-url>
#include <iostream>
#include <string_view>

#include "drive/google_config.h"
#include "host/context.h"
#include "host/run.h"
#include "tests/fake_google/fake_browser.h"
#include "tests/fake_google/fake_google.h"

int main(int argc, char** argv) {
    if (argc != 2 || !std::string_view(argv[1]).starts_with("http://127.0.0.1:")) {
        std::cerr << "usage: zp-window-fake-google <fake-google-url>\n";
        return 2;
    }
    const zp::drive::GoogleConfig google{zp::test::kFakeClientId, zp::test::kFakeClientSecret, argv[1], argv[1],
                                         argv[1]};
    zp::test::FakeBrowser browser;
    return zp::run(zp::generate_context, {&google, &browser});
}
