// Texts: reference-counted UTF-8 byte strings, and constant texts that live
// in the program image.
#include <stdlib.h>
#include <string.h>

#include "internal.h"

RUNTIME_CONSTANT_STRING(rt_empty_string, "");

void rt_lock_string(RuntimeString *text)
{
    if (text)
        text->refCount++;
}

void rt_unlock_string(RuntimeString *text)
{
    if (!text)
        return;
    // A constant text starts with the image's own reference, which nobody may
    // drop: releasing it below that means a reference was released twice.
    if (text->flags & RUNTIME_STRING_CONSTANT) {
        if (text->refCount <= 1)
            rt_invariant_broken(
                "the constant text \"%.60s\" was released more often than it was referenced",
                text->bytes);
        text->refCount--;
        return;
    }
    if (text->refCount <= 0)
        rt_invariant_broken("a text was released more often than it was referenced");
    if (--text->refCount == 0)
        free(text);
}

// One allocation: the record, then the bytes and their terminating zero.
RuntimeString *rt_new_string(const char *bytes, uint32_t length)
{
    RuntimeString *text = nullptr;
    char *copy = nullptr;

    if (!bytes && length) {
        rt_raise_nil();
        return nullptr;
    }
    text = (RuntimeString *)malloc(sizeof(RuntimeString) + (size_t)length + 1);
    if (!text) {
        rt_raise_out_of_memory();
        return nullptr;
    }
    copy = (char *)(text + 1);
    if (length)
        memcpy(copy, bytes, length);
    copy[length] = '\0';
    text->refCount = 1;
    text->length = length;
    text->flags = 0;
    text->bytes = copy;
    return text;
}

RuntimeString *rt_new_cstring(const char *text)
{
    size_t length = text ? strlen(text) : 0;
    if (length > UINT32_MAX) {
        rt_raise_format(rt_class_runtime_exception(), "a text of %zu bytes is too long", length);
        return nullptr;
    }
    return rt_new_string(text ? text : "", (uint32_t)length);
}

const char *rt_string_to_cstring(RuntimeString *text)
{
    uint32_t length = text ? text->length : 0;
    char *copy = (char *)malloc((size_t)length + 1);
    if (!copy) {
        rt_raise_out_of_memory();
        return nullptr;
    }
    if (length)
        memcpy(copy, text->bytes, length);
    copy[length] = '\0';
    return copy;
}

void rt_unlock_cstring(const char *cstring)
{
    free((void *)cstring);
}

extern "C" {

FRAMEWORK_API void RuntimeLockString(RuntimeString *text)
{
    rt_probe("RuntimeLockString", 0, 0, text);
    rt_lock_string(text);
}

// A text has no finaliser, so its release cannot leave an exception pending.
FRAMEWORK_API void RuntimeUnlockString(RuntimeString *text)
{
    rt_probe("RuntimeUnlockString", 0, 0, text);
    rt_unlock_string(text);
}

FRAMEWORK_API int64_t RuntimeStringRefCount(const RuntimeString *text)
{
    return text ? text->refCount : 0;
}

FRAMEWORK_API RuntimeString *RuntimeNewString(const char *bytes, uint32_t length)
{
    if (rt_probe("RuntimeNewString", 1, 1, bytes, length) != RUNTIME_PROBE_PASS)
        return nullptr;
    return rt_new_string(bytes, length);
}

FRAMEWORK_API const char *StringToCString(RuntimeString *text)
{
    if (rt_probe("StringToCString", 1, 0, text) != RUNTIME_PROBE_PASS)
        return nullptr;
    return rt_string_to_cstring(text);
}

FRAMEWORK_API void RuntimeUnlockCString(const char *cstring)
{
    rt_probe("RuntimeUnlockCString", 0, 0, cstring);
    rt_unlock_cstring(cstring);
}

} // extern "C"
