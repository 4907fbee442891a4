// Questions to volumes that may never answer: a volume still silent at the deadline counts as
// not ready, its question is not asked again while it is outstanding, and once it answers the
// next look asks it afresh; and how long silent volumes hold a look, timed against the bound.
// Runs on both systems, with a question held by the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// The look-up timed against its bound: volumes that never answer hold the caller one bound
// together, not one each, and a later look, while they are still silent, does not wait for
// them at all. Each wait of the look-up is at least what it waits for, so a deadline per
// volume (two bounds here) or a silent volume asked again (a bound more) always passes the
// limits; the look-up itself takes a bound and next to nothing beside it.
TEST(VolumeAnswers, SilentVolumesHoldALookOneBoundTogetherAndALaterLookNotAtAll) {
  using Clock = std::chrono::steady_clock;
  const auto bound = std::chrono::duration_cast<Clock::duration>(platform::kVolumeAnswerTime);
  auto gate = std::make_shared<Gate>();
  const auto ask = [gate](const std::string& root) -> std::optional<Volume> {
    if (root == "quick-too/") return Volume{root, "QUICK"};
    ++gate->asked;
    std::unique_lock<std::mutex> lock(gate->lock);
    gate->opened_cv.wait(lock, [&] { return gate->opened; });
    return Volume{root, "LATE"};
  };
  const std::vector<std::string> roots = {"mute-1/", "quick-too/", "mute-2/"};

  Clock::time_point start = Clock::now();
  std::vector<std::optional<Volume>> answers = platform::AskVolumes(roots, ask);
  Clock::duration took = Clock::now() - start;
  EXPECT_GE(took, bound) << "the silent volumes were not given their time";
  EXPECT_LT(took, bound * 3 / 2) << "two silent volumes held the look more than one bound";
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_FALSE(answers[0].has_value());
  ASSERT_TRUE(answers[1].has_value());
  EXPECT_EQ(answers[1]->label, "QUICK");
  EXPECT_FALSE(answers[2].has_value());

  start = Clock::now();
  answers = platform::AskVolumes({"mute-2/", "quick-too/", "mute-1/"}, ask);
  took = Clock::now() - start;
  EXPECT_LT(took, bound) << "a later look waited again for volumes known to be silent";
  EXPECT_FALSE(answers[0].has_value());
  EXPECT_TRUE(answers[1].has_value());
  EXPECT_FALSE(answers[2].has_value());
  // Never asked again. (On a machine at full load a worker may not even have begun to ask
  // within the bound: fewer questions, never more.)
  EXPECT_LE(gate->asked.load(), 2);

  // The workers let go, and their answers taken in (bounded, and with room for workers that a
  // busy machine starts late), so that nothing is left behind.
  gate->Open();
  bool found = false;
  for (int i = 0; i < 3000 && !found; ++i) {
    answers = platform::AskVolumes({"mute-1/", "mute-2/"}, ask);
    found = answers[0].has_value() && answers[1].has_value();
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tavrin
