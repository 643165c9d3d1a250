#include "platform/kept_registry.h"

// The Windows program keeps writing through to its registry.
void KeepRegistryInMemory() {}
