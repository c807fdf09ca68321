/*
 * Fills a buffer from getrandom, looping because one call may return fewer bytes than were asked
 * for.
 */
#include "platform/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/os_error.h"

namespace zp::platform {

void fill_secure_random(std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = getrandom(buffer.data() + done, buffer.size() - done, 0);
        if (got < 0) {
            // An interrupted call filled nothing, so retrying from the same count loses no bytes.
            if (errno == EINTR) continue;
            std::fprintf(stderr, "secure random source failed: %s\n", os_error_text(errno).c_str());
            std::abort();
        }
        done += static_cast<std::size_t>(got);
    }
}

}  // namespace zp::platform
