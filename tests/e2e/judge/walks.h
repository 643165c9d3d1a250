// The walk of each container, made by MakePayloadWalk.
#pragma once

#include <cstddef>
#include <memory>

#include "tests/e2e/judge/payload_walk.h"

std::unique_ptr<PayloadWalk> MakeProgramStreamWalk();
std::unique_ptr<PayloadWalk> MakeTransportStreamWalk(size_t packetSize);
std::unique_ptr<PayloadWalk> MakeAviWalk();
