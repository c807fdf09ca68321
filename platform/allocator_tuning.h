#pragma once
// Book files, their base64 and their plaintexts are buffers of hundreds of
// kilobytes. By default each such buffer is mapped fresh from the kernel and
// unmapped when freed, so every book read pays its page faults again (about
// ten times the cost of the reading itself on virtual machines). Keeping them
// on the heap makes those buffers reusable.
namespace zp::platform {

// Call once at start-up, before other threads run.
void keep_large_buffers_on_the_heap();

}  // namespace zp::platform
