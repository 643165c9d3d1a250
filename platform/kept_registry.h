// A run that must leave the registry as it found it.
#pragma once

// From now on this process's registry changes stay in memory. On POSIX each
// store is read from its file once, on first use, and every change applies
// to that copy: reads see the changes, and no file or directory is made or
// touched. Windows keeps its registry's own behaviour: nothing changes there.
void KeepRegistryInMemory();
