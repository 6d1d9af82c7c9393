// Small helpers for the frame that all of the launcher's routines share.
#ifndef LAUNCHER_FRAME_H
#define LAUNCHER_FRAME_H

#include <cstdint>

#include "framework/runtime.h"

namespace launcher {

inline bool ExceptionPending() { return RuntimeGetCurrentException() != nullptr; }

// The failure exit of a routine that holds nothing: take the pending
// exception, raise it again for the caller, and release the taken reference.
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
