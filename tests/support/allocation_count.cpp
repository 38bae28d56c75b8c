/*
 * Replaces the global operator new and delete so that allocations pass through Counted and frees
 * through Release, which update shared atomic counters only while g_counting is set.
 * StopCountingAllocations clears the flag but leaves the totals readable until the next start.
 */
#include "tests/support/allocation_count.h"

#include <malloc.h>  // malloc_usable_size

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<long long> g_bytes{0};
std::atomic<long long> g_held{0};  // bytes held above the level at the start
std::atomic<long long> g_peak{0};

void* Counted(void* p, std::size_t size) {
  if (!g_counting || p == nullptr) return p;
  ++g_allocations;
  g_bytes += static_cast<long long>(size);
  // The += yields this thread's own new level, so no other thread's change slips in before it is
  // compared with the peak.
  const long long held = g_held += static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak;
  // A failed exchange reloads `peak`, so the loop ends once this level is stored or another thread
  // has stored one at least as high.
  while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
  }
  return p;
}

void Release(void* p) {
  // The size must be read before free. Blocks from before the start also count here and can take
  // g_held below zero.
  if (g_counting && p != nullptr) g_held -= static_cast<long long>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

namespace test_support {

void StartCountingAllocations() {
  g_allocations = 0;
  g_bytes = 0;
  g_held = 0;
  g_peak = 0;
  g_counting = true;
}

long StopCountingAllocations() {
  g_counting = false;
  return g_allocations;
}

long long CountedAllocationBytes() { return g_bytes; }

long long PeakHeapGrowth() { return g_peak; }

}  // namespace test_support

// The replacements pair malloc with free; inlined callers look mismatched to
// the compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // malloc(0) may return null, which would look like a failure, so one byte is requested while 0
  // is counted.
  if (void* p = Counted(std::malloc(size == 0 ? 1 : size), size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Counted(std::malloc(size == 0 ? 1 : size), size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
#pragma GCC diagnostic pop
