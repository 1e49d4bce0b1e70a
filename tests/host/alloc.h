// Allocation failures on request: the test process's calloc fails the next
// n calls, then allocates again. The runtime's VKR_calloc (linked into a
// test, or each library's own copy) allocates through calloc, so the switch
// reaches every block a module or the runtime allocates that way.
//
// Not available under AddressSanitizer, whose allocator owns calloc:
// failNextCallocs returns false there and a test skips.
#ifndef VKR_TESTHOST_ALLOC_H
#define VKR_TESTHOST_ALLOC_H

namespace host {

bool failNextCallocs(int n);
// Failures still armed.
int pendingCallocFailures();

}  // namespace host

#endif
