#include "application/failing_allocator.h"
#include "support/sanitizers.h"

#include <cstddef>

namespace failing_allocator {
namespace {

long countdown = -1;
bool failed = false;

} // namespace

#ifdef UNDER_ADDRESS_SANITIZER
bool Available()
{
    return false;
}
#else
bool Available()
{
    return true;
}

// Counts one allocation; true for the one that is to fail.
bool FailsNow()
{
    if (countdown < 0)
        return false;
    if (countdown-- > 0)
        return false;
    failed = true;
    return true;
}
#endif

void FailNth(long nth)
{
    countdown = nth;
    failed = false;
}

bool Failed()
{
    return failed;
}

} // namespace failing_allocator

#ifndef UNDER_ADDRESS_SANITIZER
// The C library's own allocator, under the names it exports for this use.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);

extern "C" void *malloc(size_t size)
{
    return failing_allocator::FailsNow() ? nullptr : __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size)
{
    return failing_allocator::FailsNow() ? nullptr : __libc_calloc(count, size);
}
#endif
