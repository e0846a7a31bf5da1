// Memory that runs out at one chosen allocation, for the tests of this
// binary: the program's operator new is replaced here (failing_allocation.cpp),
// which also counts what each thread is given.
#pragma once
#include <cstddef>

namespace rktest {

// The next operator new of exactly `bytes` throws std::bad_alloc, as an
// allocation the system refuses would; 0 takes back one not yet met.
void failAllocationOf(std::size_t bytes);

// The n-th operator new the calling thread makes from now on throws
// std::bad_alloc, whatever its size; 0 takes it back. For sweeps that fail
// each allocation of a path in turn.
void failAllocationNumber(long n);
// The n-th operator new the calling thread makes from now on, and every one
// after it, throws std::bad_alloc, as when memory has run out for good;
// failAllocationNumber(0) takes it back.
void failAllocationsFromNumber(long n);
// Whether the allocation last armed by failAllocationNumber or
// failAllocationsFromNumber has been failed (also after it was taken back).
bool allocationFailureMet();

// The bytes operator new has handed to the calling thread so far.
std::size_t allocatedBytes();

}  // namespace rktest
