// Points the registry of this test process at fresh files (POSIX), so tests
// never read or change the user's or the machine's settings. On Windows the
// test run's Wine prefix is fresh already.
#pragma once

// Call once, before any object reads settings; safe to call again.
void UseIsolatedRegistry();
