#ifndef TESTS_COMMON_FAILINGALLOCATIONS_H
#define TESTS_COMMON_FAILINGALLOCATIONS_H

// Linked into a test program, this replaces the program's global operator
// new and delete, which the shared libraries it loads then use too (on
// Linux; on Windows each DLL takes them from the C++ runtime's DLL), so
// that one chosen allocation throws std::bad_alloc, as when memory runs
// out. Allocations are counted on every thread.
namespace FailingAllocations {

// From now on, counts allocations; the `failAt`-th throws (0: none does).
void arm(long failAt);
// Stops counting and failing; returns how many allocations were counted.
long disarm();
// Allocations less deallocations since the program started.
long live();

}

#endif
