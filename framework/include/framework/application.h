/*
 * The framework's `Application` class, its event loop and the start-up calls
 * that a program makes into the framework.
 */
#ifndef FRAMEWORK_APPLICATION_H
#define FRAMEWORK_APPLICATION_H

#include "framework/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The framework version that this library is. */
#define FRAMEWORK_VERSION 2025.011

enum {
    APPLICATION_VIRTUAL_COUNT = 19,
    APPLICATION_METHOD_COUNT = 24,
    APPLICATION_EVENT_COUNT = 11,
    APPLICATION_PROPERTY_COUNT = 34,
    APPLICATION_ATTRIBUTE_COUNT = 1,
    APPLICATION_INTERFACE_COUNT = 1,
};

/* Slots of Application's virtual table. */
enum ApplicationSlot {
    APPLICATION_SLOT_AddTrayItem = 0,
    APPLICATION_SLOT_DoEvents = 1,
    APPLICATION_SLOT_HideTooltip = 2,
    APPLICATION_SLOT_NewDocument = 3,
    APPLICATION_SLOT_OpenDocument = 4,
    APPLICATION_SLOT_RefreshMenuBar = 5,
    APPLICATION_SLOT_RemoveTrayItem = 6,
    APPLICATION_SLOT_ShowTooltip = 7,
    APPLICATION_SLOT_SleepCurrentThread = 8,
    APPLICATION_SLOT_Window = 9,
    APPLICATION_SLOT_WindowCount = 10,
    APPLICATION_SLOT_YieldToNextThread = 11,
    APPLICATION_SLOT_AddMenuHandler = 12,
    APPLICATION_SLOT_AddPollableObject = 13,
    APPLICATION_SLOT_DependencyList = 14,
    APPLICATION_SLOT_DoSingleEvent = 15,
    APPLICATION_SLOT_RemovePollableObject = 16,
    APPLICATION_SLOT_SanityCheckWDDM = 17,
    APPLICATION_SLOT_x_SetVersionData = 18,
};

/* Indexes of Application's events. */
enum ApplicationEvent {
    APPLICATION_EVENT_Activate = 0,
    APPLICATION_EVENT_AppearanceChanged = 1,
    APPLICATION_EVENT_CancelClose = 2,
    APPLICATION_EVENT_Close = 3,
    APPLICATION_EVENT_Deactivate = 4,
    APPLICATION_EVENT_EnableMenuItems = 5,
    APPLICATION_EVENT_HandleAppleEvent = 6,
    APPLICATION_EVENT_NewDocument = 7,
    APPLICATION_EVENT_Open = 8,
    APPLICATION_EVENT_OpenDocument = 9,
    APPLICATION_EVENT_UnhandledException = 10,
};

/* Application.__Lookup: Application's class table, built on first use. */
FRAMEWORK_API ClassTable *Application_Lookup(void);
/* Application.__ctblinit, an entry of the framework's initialiser table. */
FRAMEWORK_API void Application_ctblinit(void);

/* The 19 virtual operations, in slot order. Each takes the object first. */
FRAMEWORK_API uint8_t Application_AddTrayItem(RuntimeObject *self, RuntimeObject *item);
FRAMEWORK_API void Application_DoEvents(RuntimeObject *self, int64_t milliseconds);
FRAMEWORK_API void Application_HideTooltip(RuntimeObject *self);
FRAMEWORK_API void Application_NewDocument(RuntimeObject *self);
FRAMEWORK_API void Application_OpenDocument(RuntimeObject *self, RuntimeObject *item);
FRAMEWORK_API void Application_RefreshMenuBar(RuntimeObject *self);
FRAMEWORK_API void Application_RemoveTrayItem(RuntimeObject *self, RuntimeObject *item);
FRAMEWORK_API void Application_ShowTooltip(RuntimeObject *self, RuntimeString *text, int64_t x,
                                           int64_t y, uint8_t track);
FRAMEWORK_API void Application_SleepCurrentThread(RuntimeObject *self, int64_t milliseconds);
FRAMEWORK_API RuntimeObject *Application_Window(RuntimeObject *self, int64_t index);
FRAMEWORK_API int64_t Application_WindowCount(RuntimeObject *self);
FRAMEWORK_API void Application_YieldToNextThread(RuntimeObject *self);
FRAMEWORK_API void Application_AddMenuHandler(RuntimeObject *self, RuntimeString *name,
                                              void *handler);
FRAMEWORK_API void Application_AddPollableObject(RuntimeObject *self, RuntimeObject *pollable);
FRAMEWORK_API void Application_DependencyList(RuntimeObject *self);
FRAMEWORK_API void Application_DoSingleEvent(RuntimeObject *self, uint8_t wait);
FRAMEWORK_API void Application_RemovePollableObject(RuntimeObject *self, RuntimeObject *pollable);
FRAMEWORK_API void Application_SanityCheckWDDM(RuntimeObject *self);
FRAMEWORK_API void Application_x_SetVersionData(RuntimeObject *self, int64_t majorVersion,
                                                int64_t minorVersion, int64_t bugVersion,
                                                int64_t nonReleaseVersion, int64_t stageCode,
                                                RuntimeString *longVersion,
                                                RuntimeString *shortVersion,
                                                RuntimeString *packageInfo);

/* Application's methods without a slot (they stand in method lists). */
FRAMEWORK_API void Application_CallFunctionWithExceptionHandling(RuntimeObject *self,
                                                                 void *routine);
FRAMEWORK_API void Application_MacOSNotificationReceived(RuntimeObject *self, RuntimeString *name,
                                                         void *object, void *userInfo);
FRAMEWORK_API void Application_SetSupportsHiDPI(uint8_t supported); /* shared */
FRAMEWORK_API void Application_Init(RuntimeObject *self);           /* Application.__Init */
FRAMEWORK_API void Application_Exit(RuntimeObject *self);           /* Application.__Exit */

/* Version properties. Texts come back as new references. */
FRAMEWORK_API int64_t Application_MajorVersion(RuntimeObject *self);
FRAMEWORK_API int64_t Application_MinorVersion(RuntimeObject *self);
FRAMEWORK_API int64_t Application_BugVersion(RuntimeObject *self);
FRAMEWORK_API int64_t Application_NonReleaseVersion(RuntimeObject *self);
FRAMEWORK_API int64_t Application_StageCode(RuntimeObject *self);
FRAMEWORK_API int64_t Application_RegionCode(RuntimeObject *self);
FRAMEWORK_API RuntimeString *Application_LongVersion(RuntimeObject *self);
FRAMEWORK_API RuntimeString *Application_ShortVersion(RuntimeObject *self);
FRAMEWORK_API RuntimeString *Application_PackageInfo(RuntimeObject *self);
FRAMEWORK_API RuntimeString *Application_Version(RuntimeObject *self);     /* ShortVersion */
FRAMEWORK_API RuntimeString *Application_Copyright(RuntimeObject *self);   /* LongVersion */
FRAMEWORK_API RuntimeString *Application_Description(RuntimeObject *self); /* PackageInfo */

/* The application object that the framework keeps (borrowed), or nil. */
FRAMEWORK_API RuntimeObject *RuntimeApplicationObject(void);

/* Raises one of Application's events that take no argument (Activate,
 * AppearanceChanged, Close, Deactivate, EnableMenuItems, NewDocument, Open) on
 * an Application object: calls the handler in the object's class's event
 * record, if any. An exception that the handler raises is left pending.
 *
 * Wherever the framework raises an event on an object (these events, the
 * queued ones, OpenDocument, UnhandledException), it first asks the object's
 * class, when the class's own method list holds a record "IsEventImplemented"
 * with the signature "%b%s": it calls that record's invoker with the event's
 * name, and raises the event only when the answer is True. An exception that
 * the question raises takes the way of one that the handler raises. A class
 * without such a record is not asked. */
FRAMEWORK_API void Application_RaiseEvent(RuntimeObject *self, uint32_t eventIndex);
/* Queues such an event for the event loop, which raises it on its next round.
 * The queue holds its own reference on the object. */
FRAMEWORK_API void Application_PostEvent(RuntimeObject *self, uint32_t eventIndex);

/* ---- start-up and the event loop ------------------------------------------ */

/* The framework's free routine behind the exception helper: calls
 * routine(argument) and returns nil when it raised nothing, the exception
 * (taken, a new reference) when it is a RuntimeException, and raises any
 * other exception again. */
FRAMEWORK_API RuntimeObject *_CallFunctionWithExceptionHandling(void *routine, void *argument);
/* Each start-up call below is exported once, under the name that a program
 * calls. */
/* Installs the exception helper through which the runtime calls event
 * handlers. Nil is accepted: the runtime then calls functions directly and
 * tests for an exception itself. */
FRAMEWORK_API void _RuntimeSetExceptionHelper(void *helper);
/* The runtime's build-version call: the framework version the program was
 * built against. A program built against a newer framework than this one
 * raises a RuntimeException. */
FRAMEWORK_API void RuntimeSetBuildVersion(double version);
FRAMEWORK_API double RuntimeBuildVersion(void);
/* The framework's initialisation, which runs the late start-up hook (nil is
 * accepted) at its end. */
FRAMEWORK_API void _RunFrameworkInitialization(void *lateStartup);
/* The event loop: raises "Activate" on the
 * application object as the loop starts, then runs until Quit is asked. Each
 * round raises the queued events (Application_PostEvent) and polls the
 * application's pollable objects; an idle loop waits for a signal (or for the
 * next round of polling). An exception that an event handler leaves goes to
 * the unhandled-exception handling (_UnhandledException). Raises a
 * RuntimeException, and runs nothing, when there is no application object,
 * when _RunFrameworkInitialization has not run, or when the loop is running
 * already. */
FRAMEWORK_API void _RuntimeRun(void);
/* Asks the framework to end the application with `exitCode`, which becomes
 * the process exit status; returns. A code outside 0 to 255, which no exit
 * status can hold, raises a RuntimeException instead. */
FRAMEWORK_API void Quit(int64_t exitCode);
/* Raises "UnhandledException" on the application object; when no handler
 * answers True, reports the exception on standard error, marks the process
 * as failed and asks to quit. */
FRAMEWORK_API void _UnhandledException(RuntimeObject *exception);
/* Creates the classes that the runtime itself creates objects of (the
 * exceptions, delegates, weak references, variant boxes) and checks that each
 * is registered under its name. */
FRAMEWORK_API void _RuntimeInitExternalClasses(void);
/* Loads the plug-ins and fills the plug-in entry table, then makes the
 * classes that they serve usable. Loading again does no harm. */
FRAMEWORK_API void _InitPluginEntrypoints(void);
/* DesktopColorPicker.Close: closes the colour picker and the shared colour
 * panel if either is open. */
FRAMEWORK_API void DesktopColorPicker_Close(void);
/* DesktopColorPicker.Show: opens the colour picker, and with it the shared
 * colour panel. Nothing is drawn on this platform; the state is kept. */
FRAMEWORK_API void DesktopColorPicker_Show(void);
FRAMEWORK_API uint8_t DesktopColorPicker_IsOpen(void);
FRAMEWORK_API uint8_t DesktopColorPicker_PanelExists(void);

/* _RuntimeIsEventHandled: selector True asks RuntimeUserIsEventHandled,
 * False asks RuntimeIsEventHandled, both with the names as C strings. */
FRAMEWORK_API uint8_t _RuntimeIsEventHandled(RuntimeObject *object, RuntimeString *className,
                                             RuntimeString *eventName, uint8_t selector);
/* True when the class named `className` has a handler for `eventName`. */
FRAMEWORK_API uint8_t RuntimeUserIsEventHandled(RuntimeObject *object, const char *className,
                                                const char *eventName);
/* True when the object's own class, or a delegate bound to the object, handles it. */
FRAMEWORK_API uint8_t RuntimeIsEventHandled(RuntimeObject *object, const char *className,
                                            const char *eventName);

#ifdef __cplusplus
}
#endif

#endif
