/*
 * The fields of an Application object, for the framework's own code.
 */
#ifndef FRAMEWORK_APPLICATION_FIELDS_H
#define FRAMEWORK_APPLICATION_FIELDS_H

#include "framework/application.h"
#include "internal.h"

typedef struct ApplicationMenuHandler {
    RuntimeString *name;
    void *handler;
} ApplicationMenuHandler;

typedef struct ApplicationFields {
    /* The version data (_x_SetVersionData) and the region code. */
    int64_t majorVersion;
    int64_t minorVersion;
    int64_t bugVersion;
    int64_t nonReleaseVersion;
    int64_t stageCode;
    int64_t regionCode;
    RuntimeString *longVersion;
    RuntimeString *shortVersion;
    RuntimeString *packageInfo;
    /* The tooltip that ShowTooltip shows, until HideTooltip. */
    RuntimeString *tooltipText;
    int64_t tooltipX;
    int64_t tooltipY;
    uint8_t tooltipTracks;
    uint8_t tooltipVisible;
    /* Settings. */
    uint8_t allowAutoQuit;
    uint8_t supportsDarkMode;
    uint8_t menuBarVisible;
    /* Activation by the event loop. */
    uint8_t isActive;
    int64_t activationCount;
    int64_t launchTime; /* seconds since the epoch, when the object was made */
    RuntimeObject *mouseCursor;
    /* Menu handlers (_AddMenuHandler) and pollable objects, each holding a
     * reference on its text or object. */
    ApplicationMenuHandler *menuHandlers;
    uint32_t menuHandlerCount;
    uint32_t menuHandlerCapacity;
    RuntimeObject **pollables;
    uint32_t pollableCount;
    uint32_t pollableCapacity;
} ApplicationFields;

#ifdef __cplusplus
extern "C" {
#endif

/* The fields of an Application object, or nil with an exception pending
 * (the nil-object exception for nil, a RuntimeException for an object of
 * another class). `operation` names the caller in the message. */
RT_HIDDEN ApplicationFields *rt_application_fields(RuntimeObject *self, const char *operation);
/* The routine frame's entry for an operation or a property of Application:
 * the stack check, then nil for an exception already pending, else
 * rt_application_fields. */
RT_HIDDEN ApplicationFields *rt_application_enter(RuntimeObject *self, const char *operation);
RT_HIDDEN void rt_application_set_active(RuntimeObject *self, uint8_t active);
/* True for an event of Application whose handler takes only the object;
 * otherwise raises a RuntimeException that names `operation`. */
RT_HIDDEN uint8_t rt_application_event_is_plain(uint32_t eventIndex, const char *operation);
RT_HIDDEN uint8_t rt_application_supports_hidpi(void);
/* Writes the 34 property records into Application's class table. */
RT_HIDDEN void rt_application_fill_properties(ClassTable *cls);

#ifdef __cplusplus
}
#endif

#endif
