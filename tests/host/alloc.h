// Allocation failures on request: the next n allocations of the test
// process fail, then allocations go on.
//
// Without a scope the next n calloc calls fail (the runtime's VKR_calloc,
// linked into a test or each library's own copy, allocates through it; the
// host's own allocations go through malloc and go on). With a scope, any
// address inside one loaded object (a model library: one of its entries),
// the next n calloc and malloc calls made from inside that object fail (so
// also the runtime's VKR_malloc there), and the host's own in between go on.
//
// Not available under AddressSanitizer, whose allocator owns calloc and
// malloc: failNextAllocations returns false there and a test skips.
#ifndef VKR_TESTHOST_ALLOC_H
#define VKR_TESTHOST_ALLOC_H

namespace host {

bool failNextAllocations(int n, const void *scope = nullptr);
inline bool failNextCallocs(int n) { return failNextAllocations(n); }
// Failures still armed.
int pendingAllocationFailures();
inline int pendingCallocFailures() { return pendingAllocationFailures(); }

}  // namespace host

#endif
