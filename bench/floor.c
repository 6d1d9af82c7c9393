/*
 * The smallest launcher that is a process of its own: start /bin/sh -c with
 * the launch command, wait for the shell, exit 0. Whatever a real launcher
 * spends beyond this program is its own overhead.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char **environ;

/* The launcher's command, byte for byte (170 bytes). */
static char launch_command[] =
    "cd /applications/tarnwick/; java --add-opens=java.desktop/sun.swing=ALL-UNNAMED "
    "--add-opens=java.desktop/sun.awt.shell=ALL-UNNAMED -jar ./tarnwick-bpmn-editor.jar ; exit;";

_Static_assert(sizeof launch_command - 1 == 170, "the launch command is 170 bytes");

int main(void)
{
    char shell_name[] = "sh";
    char shell_flag[] = "-c";
    char *argv[] = {shell_name, shell_flag, launch_command, NULL};
    pid_t pid;
    int status;
    int error;

    /* posix_spawn is glibc's cheapest way to start a child: a vfork-style
     * clone that shares the address space until the exec. */
    error = posix_spawn(&pid, "/bin/sh", NULL, NULL, argv, environ);
    if (error != 0) {
        fprintf(stderr, "floor: cannot start /bin/sh: %s\n", strerror(error));
        return 1;
    }
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fprintf(stderr, "floor: cannot wait for /bin/sh: %s\n", strerror(errno));
            return 1;
        }
    }
    /* Like the launcher: once the shell has returned, the job is done. */
    return 0;
}
