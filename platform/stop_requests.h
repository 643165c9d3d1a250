// The user's requests that a program stop: on POSIX the signals SIGINT
// (Ctrl-C), SIGTERM and SIGHUP (the terminal went away); on Windows the
// console's Ctrl-C, Ctrl-Break and close events, which count as SIGINT (2).
#pragma once

// Called in signal context (POSIX) or on the console's control thread
// (Windows) with the request's signal number. It answers whether it took the
// request; one it does not take ends the process as the system's default
// would.
typedef bool (*StopRequestHandler)(int signal);

// Routes every stop request to `handler`; calling it again re-arms the
// routing. After the first request a second one ends the process at once
// (until the next call). On POSIX the handlers are installed without
// SA_RESTART, so a read blocked on a quiet pipe returns with EINTR.
void RouteStopRequests(StopRequestHandler handler);
