/*
 * Maps a container name to its enum value, and that value to a new walk for the format; both
 * transport variants share one kind of walk, told apart by the packet size passed in.
 */
#include "tests/e2e/judge/payload_walk.h"

#include "tests/e2e/judge/walks.h"

std::unique_ptr<PayloadWalk> MakePayloadWalk(Container container) {
  switch (container) {
    case Container::kProgramStream: return MakeProgramStreamWalk();
    case Container::kTransport188: return MakeTransportStreamWalk(188);
    case Container::kTransport192: return MakeTransportStreamWalk(192);
    case Container::kAvi: return MakeAviWalk();
  }
  return nullptr;
}

// On false, `container` keeps the caller's value.
bool ParseContainer(const std::string &name, Container &container) {
  if (name == "ps") container = Container::kProgramStream;
  else if (name == "ts" || name == "ts188") container = Container::kTransport188;
  else if (name == "ts192") container = Container::kTransport192;
  else if (name == "avi") container = Container::kAvi;
  else return false;
  return true;
}
