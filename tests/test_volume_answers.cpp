// Questions to volumes that may never answer: a volume still silent at the deadline counts as
// not ready, its question is not asked again while it is outstanding, and once it answers the
// next look asks it afresh. Runs on both systems, with a question held by the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/volume_answers.h"

namespace tavrin {
namespace {

using platform::Volume;

// A question that answers only once the test lets it; shared with the workers, which may
// outlive the test.
struct Gate {
  std::mutex lock;
  std::condition_variable opened_cv;
  bool opened = false;
  std::atomic<int> asked{0};

  void Open() {
    {
      std::lock_guard<std::mutex> guard(lock);
      opened = true;
    }
    opened_cv.notify_all();
  }
};

TEST(VolumeAnswers, ASilentVolumeIsNotReadyIsAskedOnceAndIsListedAgainOnceItAnswers) {
  auto gate = std::make_shared<Gate>();
  const auto ask = [gate](const std::string& root) -> std::optional<Volume> {
    if (root == "silent/") {
      ++gate->asked;
      std::unique_lock<std::mutex> lock(gate->lock);
      gate->opened_cv.wait(lock, [&] { return gate->opened; });
      return Volume{root, "LATE"};
    }
    if (root == "empty/") return std::nullopt;  // a reader without a medium
    return Volume{root, "QUICK"};
  };

  std::vector<std::optional<Volume>> answers =
      platform::AskVolumes({"quick/", "silent/", "empty/"}, ask);
  ASSERT_EQ(answers.size(), 3u);
  ASSERT_TRUE(answers[0].has_value());
  EXPECT_EQ(answers[0]->label, "QUICK");
  EXPECT_FALSE(answers[1].has_value()) << "a volume that did not answer was taken as ready";
  EXPECT_FALSE(answers[2].has_value());

  // Still silent: not asked again, and not ready.
  answers = platform::AskVolumes({"silent/", "quick/"}, ask);
  EXPECT_FALSE(answers[0].has_value());
  EXPECT_TRUE(answers[1].has_value());
  EXPECT_EQ(gate->asked.load(), 1);

  // Once it answers, a later look finds it (bounded: the outstanding answer comes first).
  gate->Open();
  bool found = false;
  for (int i = 0; i < 500 && !found; ++i) {
    answers = platform::AskVolumes({"silent/"}, ask);
    found = answers[0].has_value();
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(answers[0]->label, "LATE");
  EXPECT_EQ(answers[0]->root, "silent/");
}

}  // namespace
}  // namespace tavrin
