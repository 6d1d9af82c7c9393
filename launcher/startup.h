// The launcher's start-up sequence: from the runtime's start to its exit.
#ifndef LAUNCHER_STARTUP_H
#define LAUNCHER_STARTUP_H

// The main routine: starts the application, runs the event loop, and hands
// the framework any exception that no routine below it handled.
void _Main();
// The five early start-up steps.
void _EarlyStartup();
// Empty hooks: the launcher registers no document types or menu handlers,
// and has nothing to do once the framework is initialised.
void _InitFileTypes();
void _ApplicationAddMenuHandlers();
void _LateStartup();

#endif
