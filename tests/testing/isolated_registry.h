// Points the registry of this test process at fresh files (POSIX) or keys of
// its own (Windows), so tests never read or change the user's or the
// machine's settings, nor those of other test programs running at once.
#pragma once

// Call once, before any object reads settings; safe to call again.
void UseIsolatedRegistry();
