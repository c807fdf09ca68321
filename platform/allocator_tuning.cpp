#include "platform/allocator_tuning.h"

#include <malloc.h>

namespace zp::platform {

void keep_large_buffers_on_the_heap() {
    // Buffers up to 32 MiB come from the heap; up to 128 MiB of freed heap is
    // kept for reuse before it is returned to the system.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

}  // namespace zp::platform
