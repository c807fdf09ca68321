#pragma once
// One process-wide lock around every write or removal of a book file, so that
// a page's save and a Drive download of the same book never interleave.
#include <mutex>

namespace zp::storage {

std::mutex& library_lock();

}  // namespace zp::storage
