// Counting the allocations of a test program: allocation_count.cpp replaces
// the global operator new and delete with forms that count every allocation
// and follow the bytes held while counting is on. A program gets the
// replacement by linking talvo_allocation_count (not part of
// talvo_test_support, so that other programs keep the standard allocator and
// the sanitizers' checks of it).
#pragma once

namespace test_support {

// Sets the count to 0 and starts counting.
void StartCountingAllocations();
// Stops counting; the number of allocations since the start.
long StopCountingAllocations();
// The bytes those allocations asked for, since the last start.
long long CountedAllocationBytes();
// The most the heap held above its level at the last start, in the usable
// sizes of the blocks allocated and freed while counting: the peak memory a
// piece of work needed, whatever it allocated and freed on the way.
long long PeakHeapGrowth();

}  // namespace test_support
