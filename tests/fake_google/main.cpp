// The fake Google server as a program of its own, for the page tests. It
// prints "listening on <port>" once ready, is scripted over its /__fake/
// routes and ends on SIGTERM or SIGINT.
#include <signal.h>

#include <iostream>

#include "tests/fake_google/fake_google.h"

int main() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked before the server's threads start, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    zp::test::FakeGoogle fake(true);
    std::cout << "listening on " << fake.port() << std::endl;
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    return 0;
}
