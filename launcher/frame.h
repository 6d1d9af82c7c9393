// Small helpers of the routine frame that every routine of the program follows.
#ifndef LAUNCHER_FRAME_H
#define LAUNCHER_FRAME_H

#include <cstdint>

#include "framework/runtime.h"

namespace launcher {

inline bool ExceptionPending() { return RuntimeGetCurrentException() != nullptr; }

// The failure exit of a routine that holds nothing: take the pending
// exception, make it pending again for the caller and drop the own reference.
inline void PassOnException()
{
    RuntimeObject *exception = RuntimeTakeCurrentException();
    RuntimeReraiseException(exception);
    RuntimeUnlockObject(exception);
}

// The entry point in virtual slot `slot` of the object's class, as type Fn.
template <typename Fn> inline Fn VirtualSlot(RuntimeObject *object, uint32_t slot)
{
    return reinterpret_cast<Fn>(object->cls->vtable[slot]);
}

} // namespace launcher

#endif
