// Allocations that a test makes fail, one at a time: the program's malloc
// and calloc stand in front of the C library's, so that the framework's
// allocations fail for real, with no hook in the framework.
#ifndef TESTS_APPLICATION_FAILING_ALLOCATOR_H
#define TESTS_APPLICATION_FAILING_ALLOCATOR_H

namespace failing_allocator {

// False under AddressSanitizer, whose allocator stands in front of the
// program's: no allocation can be made to fail there.
bool Available();
// The `nth` allocation from now on (counted from 0) returns nil, once; -1: none.
void FailNth(long nth);
// True once the armed allocation has failed.
bool Failed();

} // namespace failing_allocator

#endif
