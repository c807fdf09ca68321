/*
 * Returns one static mutex, created on first call, shared by every caller.
 */
#include "storage/library_lock.h"

namespace zp::storage {

std::mutex& library_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace zp::storage
