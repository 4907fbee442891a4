/*
 * Holds the one installed event loop as a plain pointer, without owning it, and hands it out only
 * while it reports Running().
 */
#include "platform/events.h"

namespace tavrin::platform {

namespace {
EventLoop*& Installed() {
  static EventLoop* loop = nullptr;
  return loop;
}
}  // namespace

EventLoop* RunningEventLoop() {
  EventLoop* loop = Installed();
  return loop && loop->Running() ? loop : nullptr;
}

void SetEventLoop(EventLoop* loop) { Installed() = loop; }

}  // namespace tavrin::platform
