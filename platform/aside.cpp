#include "platform/aside.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/events.h"

namespace tavrin::platform {

namespace {

// What a worker of RunAside and its waiting thread share.
struct Handover {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::function<void()>> calls;  // handed over, not yet made
  std::exception_ptr failure;               // of a call handed over without waiting, for the worker
  bool worker_done = false;                 // the work has returned or thrown
  bool closed = false;  // the waiting thread left the wait: nothing more is made there
};

// The hand-over of the RunAside whose work this thread does; null on any other thread.
thread_local Handover* current = nullptr;

// Makes the calls handed over so far, in order.
void MakeHandedCalls(Handover& h) {
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> guard(h.lock);
      if (h.calls.empty()) return;
      call = std::move(h.calls.front());
      h.calls.pop_front();
    }
    call();  // never throws: each call keeps its own failure
  }
}

}  // namespace

void RunAsideThen(const std::function<void()>& work, const std::function<void()>& each_pass) {
  if (current) {
    work();
    return;
  }
  Handover h;
  std::future<void> done = std::async(std::launch::async, [&h, &work] {
    current = &h;
    struct End {
      Handover& h;
      ~End() {
        current = nullptr;
        std::lock_guard<std::mutex> guard(h.lock);
        h.worker_done = true;
        h.changed.notify_all();
      }
    } end{h};
    work();
  });
  // However the wait ends, the worker is told that nothing more is made here, and is waited
  // for: a worker that waits for a call is let go, and none outlives this wait.
  struct Leave {
    Handover& h;
    std::future<void>& done;
    ~Leave() {
      {
        std::lock_guard<std::mutex> guard(h.lock);
        h.closed = true;
        h.calls.clear();
      }
      h.changed.notify_all();
      if (done.valid()) done.wait();
    }
  } leave{h, done};
  for (;;) {
    MakeHandedCalls(h);
    {
      std::lock_guard<std::mutex> guard(h.lock);
      if (h.worker_done && h.calls.empty()) break;
    }
    if (each_pass) each_pass();
    if (EventLoop* loop = RunningEventLoop()) {
      loop->WaitForEvents(10);
    } else {
      std::unique_lock<std::mutex> guard(h.lock);
      h.changed.wait_for(guard, std::chrono::milliseconds(10),
                         [&] { return h.worker_done || !h.calls.empty(); });
    }
  }
  done.get();
}

void OnWaitingThread(const std::function<void()>& call) {
  Handover* h = current;
  if (!h) {
    call();
    return;
  }
  std::exception_ptr failure;
  bool made = false;
  std::unique_lock<std::mutex> guard(h->lock);
  if (!h->closed) {
    h->calls.push_back([h, &call, &failure, &made] {
      try {
        call();
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> made_guard(h->lock);
        made = true;
      }
      h->changed.notify_all();
    });
    h->changed.notify_all();
    h->changed.wait(guard, [&] { return made || h->closed; });
  }
  if (!made) throw std::runtime_error("the wait for this work ended before it could go on");
  guard.unlock();
  if (failure) std::rethrow_exception(failure);
}

void HandToWaitingThread(std::function<void()> call) {
  Handover* h = current;
  if (!h) {
    call();
    return;
  }
  std::unique_lock<std::mutex> guard(h->lock);
  if (h->failure) {
    std::exception_ptr failure = std::exchange(h->failure, nullptr);
    guard.unlock();
    std::rethrow_exception(failure);
  }
  if (h->closed) return;
  h->calls.push_back([h, call = std::move(call)] {
    try {
      call();
    } catch (...) {
      std::lock_guard<std::mutex> failure_guard(h->lock);
      if (!h->failure) h->failure = std::current_exception();
    }
  });
  guard.unlock();
  h->changed.notify_all();
}

CopySteps StepsAside(CopySteps steps) {
  CopySteps aside;
  if (steps.before_replacing) {
    aside.before_replacing = [before = std::move(steps.before_replacing)] {
      OnWaitingThread(before);
    };
  }
  if (steps.progress) {
    auto progress = std::make_shared<const std::function<void(std::int64_t, std::int64_t)>>(
        std::move(steps.progress));
    aside.progress = [progress](std::int64_t done, std::int64_t total) {
      HandToWaitingThread([progress, done, total] { (*progress)(done, total); });
    };
  }
  return aside;
}

}  // namespace tavrin::platform
