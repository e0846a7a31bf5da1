// Memory that runs out at one chosen allocation, for the tests of this
// binary: the program's operator new is replaced here (failing_allocation.cpp).
#pragma once
#include <cstddef>

namespace rktest {

// The next operator new of exactly `bytes` throws std::bad_alloc, as an
// allocation the system refuses would; 0 takes back one not yet met.
void failAllocationOf(std::size_t bytes);

}  // namespace rktest
