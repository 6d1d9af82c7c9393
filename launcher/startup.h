// The launcher's start-up sequence: from the runtime's start to its exit.
#ifndef LAUNCHER_STARTUP_H
#define LAUNCHER_STARTUP_H

// The main routine: start-up, the event loop, and the end of every exception
// that reaches it.
void _Main();
// The five early start-up steps.
void _EarlyStartup();
// Hooks that this program leaves empty: it declares no document file types,
// no menu handlers and no work after the framework's initialisation.
void _InitFileTypes();
void _ApplicationAddMenuHandlers();
void _LateStartup();

#endif
