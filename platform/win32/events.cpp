// The window's event loop on the Win32 API: the thread's message queue, with the form's own keys.

#include "platform/events.h"
#include "platform/win32/window_keys.h"
#include "platform/win32/windows_api.h"

namespace tavrin::platform {

namespace {

// The window's event loop as the system services see it: a wait for a program sleeps in it
// and the waiting window messages are handled, with the form's own keys.
class Win32EventLoop final : public EventLoop {
 public:
  bool Running() const override { return true; }

  void HandleWaitingEvents() override {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // the main loop still has to see it
        return;
      }
      if (win32::PreTranslate(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  void WaitForEvents(int max_wait_ms) override {
    MsgWaitForMultipleObjectsEx(0, nullptr,
                                max_wait_ms < 0 ? INFINITE : static_cast<DWORD>(max_wait_ms),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    HandleWaitingEvents();
  }

  // Descriptors are not the system's way to wait here; a wait for a program waits on its
  // process handle and the window messages together.
  int Watch(int, std::function<void()>) override { return -1; }
  void Unwatch(int) override {}

  void Beep() override { MessageBeep(MB_OK); }
};

}  // namespace

void InstallWindowEventLoop() {
  static Win32EventLoop loop;
  SetEventLoop(&loop);
}

}  // namespace tavrin::platform
