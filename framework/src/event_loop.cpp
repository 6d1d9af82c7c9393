// The event loop. On this platform the application becomes active as the
// loop starts; the loop then raises the queued events, polls the pollable
// objects and, when idle, waits for a signal, until Quit is asked.
#include <time.h>
#include <unistd.h>

#include "application_fields.h"

enum : uint32_t { EVENT_QUEUE_CAPACITY = 64 };
// How long an idle loop with pollable objects waits between two rounds.
static const long POLL_INTERVAL_NS = 10L * 1000 * 1000;

// Set by Quit and by the unhandled-exception handling, on the loop's own
// thread: no other thread or signal handler calls into the framework.
static uint8_t quit_requested = 0;
static int64_t exit_code = 0;
static uint8_t failed = 0;
static uint8_t loop_running = 0;

typedef struct QueuedEvent {
    RuntimeObject *object; // a reference of the queue's own
    uint32_t index;
} QueuedEvent;

static QueuedEvent queue[EVENT_QUEUE_CAPACITY];
static uint32_t queue_head = 0;
static uint32_t queue_count = 0;

// Other modules' work on each round (the notification module's delivery).
enum : uint32_t { LOOP_WORK_CAPACITY = 8 };
static uint8_t (*loop_work[LOOP_WORK_CAPACITY])(void);
static uint32_t loop_work_count = 0;

void rt_loop_add_work(uint8_t (*work)(void))
{
    for (uint32_t i = 0; i < loop_work_count; i++)
        if (loop_work[i] == work)
            return;
    if (loop_work_count == LOOP_WORK_CAPACITY)
        rt_invariant_broken("more than %u kinds of work for the event loop",
                            LOOP_WORK_CAPACITY);
    loop_work[loop_work_count++] = work;
}

void rt_event_queue_clear(void)
{
    while (queue_count > 0) {
        RuntimeObject *object = queue[queue_head].object;
        queue[queue_head].object = nullptr;
        queue_head = (queue_head + 1) % EVENT_QUEUE_CAPACITY;
        queue_count--;
        rt_unlock_object(object);
    }
    queue_head = 0;
}

void rt_event_loop_reset(void)
{
    rt_event_queue_clear();
    quit_requested = 0;
    exit_code = 0;
    failed = 0;
    loop_running = 0;
}

void rt_request_quit(int64_t exitCode)
{
    exit_code = exitCode;
    quit_requested = 1;
}

void rt_mark_failed(void)
{
    failed = 1;
    quit_requested = 1;
}

uint8_t rt_quit_requested(void)
{
    return quit_requested != 0;
}

uint8_t rt_loop_running(void)
{
    return loop_running;
}

// A failed run never ends with status 0, whatever code Quit was given.
int32_t rt_exit_status(void)
{
    return failed ? 1 : (int32_t)exit_code;
}

// An exception that an event handler or a Poll leaves pending goes to the
// unhandled-exception handling (rt_settle_exception); the round goes on
// unless that handling left an exception of its own pending.

// Raises the events queued before this round, in order.
static uint8_t raise_queued_events(uint8_t *did)
{
    uint32_t round = queue_count;
    while (round-- > 0 && queue_count > 0 && !quit_requested) {
        QueuedEvent event = queue[queue_head];
        queue[queue_head].object = nullptr;
        queue_head = (queue_head + 1) % EVENT_QUEUE_CAPACITY;
        queue_count--;
        *did = 1;
        rt_raise_event(event.object, event.index);
        uint8_t go_on = rt_settle_exception();
        // The release comes after the exception is settled: its finaliser
        // runs with nothing pending.
        RuntimeObject *raised = rt_take_exception();
        rt_unlock_object(event.object);
        rt_restore_exception(raised);
        if (!go_on)
            return 0;
    }
    return 1;
}

static uint8_t poll_pollables(uint8_t *did)
{
    RuntimeObject *app = rt_application_object();
    ApplicationFields *fields = app ? RUNTIME_FIELDS(app, ApplicationFields) : nullptr;
    RuntimeObject *raised = nullptr;
    uint8_t go_on = 1;

    // A Poll may add or remove pollable objects: the count is read anew for
    // each, and each (and the application) is held while it is polled.
    rt_lock_object(app);
    for (uint32_t i = 0; fields && i < fields->pollableCount && !quit_requested && go_on; i++) {
        RuntimeObject *pollable = fields->pollables[i];
        rt_lock_object(pollable);
        rt_poll_object(pollable);
        *did = 1;
        go_on = rt_settle_exception();
        raised = rt_take_exception();
        rt_unlock_object(pollable);
        rt_restore_exception(raised);
    }
    raised = rt_take_exception();
    rt_unlock_object(app);
    rt_restore_exception(raised);
    return go_on;
}

static uint8_t run_loop_work(uint8_t *did)
{
    for (uint32_t i = 0; i < loop_work_count && !quit_requested; i++) {
        if (loop_work[i]())
            *did = 1;
        if (!rt_settle_exception())
            return 0;
    }
    return 1;
}

uint8_t rt_loop_work_once(void)
{
    uint8_t did = 0;
    if (raise_queued_events(&did) && run_loop_work(&did))
        poll_pollables(&did);
    return did;
}

static uint8_t has_pollables(void)
{
    RuntimeObject *app = rt_application_object();
    return app && RUNTIME_FIELDS(app, ApplicationFields)->pollableCount > 0;
}

// Nothing that the framework does can end the wait: it runs on this one
// thread, which is waiting, and no signal handler may call it, so no event
// can be queued and no Quit asked meanwhile. With pollable objects the wait
// lasts one polling interval at most. Without, only a signal ends it: one
// whose action ends the process, or one that runs a handler the program
// installed, after which the loop runs a round and, finding nothing to do,
// waits again. An idle loop without pollable objects thus waits until the
// process is ended.
void rt_loop_idle_wait(void)
{
    if (quit_requested || queue_count > 0)
        return;
    if (has_pollables()) {
        const struct timespec interval = {0, POLL_INTERVAL_NS};
        nanosleep(&interval, nullptr); // a handled signal ends it early
    } else {
        pause(); // returns once a handled signal has run
    }
}

static void run_loop(void)
{
    RuntimeObject *app = nullptr;
    RuntimeObject *exception = nullptr;

    rt_stack_check();
    if (rt_current_exception())
        return;
    if (loop_running) {
        rt_raise_new(rt_class_runtime_exception(), "the event loop is already running");
        return;
    }
    if (!rt_framework_initialized()) {
        rt_raise_new(rt_class_runtime_exception(),
                     "the event loop was started before the framework's initialisation");
        return;
    }
    app = rt_application_object();
    if (!app) {
        rt_raise_new(rt_class_runtime_exception(),
                     "the event loop was started without an application object");
        return;
    }
    rt_lock_object(app);
    loop_running = 1;

    rt_application_set_active(app, 1);
    rt_raise_event(app, APPLICATION_EVENT_Activate);
    if (!rt_settle_exception())
        goto done;
    while (!quit_requested) {
        uint8_t did = rt_loop_work_once();
        if (rt_current_exception())
            goto done;
        if (!did)
            rt_loop_idle_wait();
    }

done:
    loop_running = 0;
    rt_application_set_active(app, 0);
    exception = rt_take_exception();
    rt_unlock_object(app);
    rt_restore_exception(exception);
}

extern "C" {

FRAMEWORK_API void _RuntimeRun(void)
{
    if (rt_probe("_RuntimeRun", 1, 0) != RUNTIME_PROBE_PASS)
        return;
    run_loop();
}

// The exit code becomes the process's exit status, which holds 0 to 255.
FRAMEWORK_API void Quit(int64_t exitCode)
{
    if (rt_probe("Quit", 1, 0, exitCode) != RUNTIME_PROBE_PASS)
        return;
    rt_stack_check();
    if (rt_current_exception())
        return;
    if (exitCode < 0 || exitCode > 255) {
        rt_raise_format(rt_class_runtime_exception(),
                        "Quit: exit code %lld is not between 0 and 255", (long long)exitCode);
        return;
    }
    rt_request_quit(exitCode);
}

FRAMEWORK_API void Application_PostEvent(RuntimeObject *self, uint32_t eventIndex)
{
    QueuedEvent *slot = nullptr;

    if (rt_probe("Application.PostEvent", 1, 0, self, eventIndex) != RUNTIME_PROBE_PASS)
        return;
    if (!rt_application_enter(self, "Application.PostEvent"))
        return;
    if (!rt_application_event_is_plain(eventIndex, "Application.PostEvent"))
        return;
    if (queue_count == EVENT_QUEUE_CAPACITY) {
        rt_raise_format(rt_class_runtime_exception(),
                        "Application.PostEvent: the event queue is full (%u events)",
                        EVENT_QUEUE_CAPACITY);
        return;
    }
    slot = &queue[(queue_head + queue_count) % EVENT_QUEUE_CAPACITY];
    rt_lock_object(self);
    slot->object = self;
    slot->index = eventIndex;
    queue_count++;
}

} // extern "C"
