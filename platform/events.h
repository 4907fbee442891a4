#pragma once
// The window's event loop as the system services see it. A wait for a program sleeps in it,
// DoEvents handles its waiting events and Beep sounds through it. The window toolkit installs
// it (InstallWindowEventLoop); a program without a window runs without one: a wait then sleeps
// in the system alone, DoEvents has nothing to handle and Beep is silent.

#include <functional>

namespace tavrin::platform {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // True while the loop can handle events (its application exists).
  virtual bool Running() const = 0;
  // Handles every event already waiting, then returns.
  virtual void HandleWaitingEvents() = 0;
  // Sleeps until an event arrives (a watch firing included) or `max_wait_ms` milliseconds pass
  // (negative: no limit), handles what arrived, then returns.
  virtual void WaitForEvents(int max_wait_ms) = 0;
  // Calls `on_ready` once, from the loop, when the descriptor becomes readable. Gives the watch,
  // or -1 when the loop cannot watch it.
  virtual int Watch(int descriptor, std::function<void()> on_ready) = 0;
  // Ends a watch; never called from its own `on_ready`.
  virtual void Unwatch(int watch) = 0;
  // The default alert sound.
  virtual void Beep() = 0;
};

// The installed loop when it is running, else null.
EventLoop* RunningEventLoop();
// Installs `loop` (null: none); the loop must outlive its use.
void SetEventLoop(EventLoop* loop);

// Installs the event loop of the window toolkit this program is built with. Called once by a
// program that shows a window, before its first wait.
void InstallWindowEventLoop();

}  // namespace tavrin::platform
