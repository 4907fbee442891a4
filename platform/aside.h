#pragma once
// Work done beside the window: a step that may take long on a slow disk (a copy, its flush and
// read-back, a check of an archive) runs on a worker thread while the thread that asked for it,
// the window's event thread, handles the window's events, as the wait for a program does. So
// the window answers at once however slow the disk, and only that thread ever touches the
// window.
//
// The work hands that thread what must happen there: calls it waits for (a question, a check
// that may tell a failure), and calls it does not wait for (a figure of its progress). They are
// made there in the order handed, between the window's events.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/files.h"

namespace tavrin::platform {

// Runs `work` on a worker thread and waits for its end in the window's event loop (or, with
// none running, in the system alone), handling the window's events and resting between them;
// `each_pass` is called on this thread at every pass of the wait, at least every 10 ms. The
// calls that `work` hands over are made at the passes, each before the next pass's events are
// handled, and all of them before this returns. What `work` throws is thrown here; the worker
// has always ended (joined) when this returns or throws. Called on a worker of RunAside, `work`
// runs at once on that worker.
void RunAsideThen(const std::function<void()>& work, const std::function<void()>& each_pass);

// RunAsideThen, giving what `work` gives.
template <typename Work>
auto RunAside(Work&& work, const std::function<void()>& each_pass = {}) {
  using Result = std::invoke_result_t<Work&>;
  if constexpr (std::is_void_v<Result>) {
    RunAsideThen(std::function<void()>(std::forward<Work>(work)), each_pass);
  } else {
    std::optional<Result> result;
    RunAsideThen([&] { result.emplace(work()); }, each_pass);
    return std::move(*result);
  }
}

// From the work of RunAside: `call` is made on the waiting thread at its next pass, and the
// worker waits for it; what it throws is thrown here, on the worker. Anywhere else `call` is
// made at once.
void OnWaitingThread(const std::function<void()>& call);

// From the work of RunAside: `call` is made on the waiting thread at its next pass, and the
// worker goes on at once. A failure it throws there is thrown at the worker's next hand-over.
// Anywhere else `call` is made at once.
void HandToWaitingThread(std::function<void()> call);

// The steps of a copy (files.h) for a copy made in the work of RunAside: `between` is left out,
// since the waiting thread handles the window's events all along; `before_replacing` is made
// on the waiting thread and waited for; every figure of `progress` is handed to it in order.
CopySteps StepsAside(CopySteps steps);

}  // namespace tavrin::platform
