// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) end the recording
// cleanly: the first one only sets a flag that the input loop reads, so the
// stream is ended and the volumes written so far are closed and play. A
// second one ends the process at once, as usual. The requests come through
// platform/stop_requests.h; a read blocked on a quiet pipe returns when one
// arrives.
//
// A write past a file-size limit fails (SIGXFSZ is ignored) and ends the
// stream as a full disk does.
#pragma once

// Installs the handlers; safe to call more than once.
void InstallInterruptHandler();

// An interrupt has arrived since installation (or ClearInterrupt).
bool InterruptRequested();

// The signal that arrived (SIGHUP 1, SIGINT 2, SIGTERM 15; Windows control
// events count as 2), 0 when none.
int InterruptSignal();

// The exit status a shell gives a process ended by that signal: 128 + signal.
int InterruptExitStatus();

// Forgets an arrived interrupt and re-arms the handlers (for tests and for
// a host that goes on).
void ClearInterrupt();
