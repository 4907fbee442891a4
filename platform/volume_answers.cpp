#include "platform/volume_answers.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tavrin::platform {

namespace {

struct Question {
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  std::optional<Volume> answer;
};

// Never destroyed: a worker still waiting on a silent volume may outlive the program's end.
std::mutex& QuestionsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<std::string, std::shared_ptr<Question>>& Questions() {
  static auto* questions = new std::map<std::string, std::shared_ptr<Question>>;
  return *questions;
}
// The workers, kept joinable and joined once their question is answered, by a later caller;
// one that waits on a silent volume stays until it answers. No worker is detached: the
// threads library of the Windows build can free the record of a detached thread twice when
// the thread ends while it is being detached, which corrupts the heap (seen under load).
// Guarded by QuestionsLock; never destroyed, like the questions.
struct Worker {
  std::shared_ptr<Question> question;
  std::thread thread;
};
std::vector<Worker>& Workers() {
  static auto* workers = new std::vector<Worker>;
  return *workers;
}
// Joins the workers whose question is answered: each has ended or is about to.
void JoinAnsweredWorkers() {
  std::vector<Worker>& all = Workers();
  for (auto it = all.begin(); it != all.end();) {
    bool done;
    {
      std::lock_guard<std::mutex> guard(it->question->lock);
      done = it->question->done;
    }
    if (!done) {
      ++it;
      continue;
    }
    it->thread.join();
    it = all.erase(it);
  }
}

// The test's question in place of the caller's, when set; guarded by QuestionsLock.
std::function<std::optional<Volume>(const std::string&)>& TestQuestion() {
  static auto* question = new std::function<std::optional<Volume>(const std::string&)>;
  return *question;
}

// The question to `root`: the one still outstanding (`fresh` false), or a new one asked now.
// Where no worker can be started, the caller's own thread asks.
std::shared_ptr<Question> Ask(const std::string& root,
                              const std::function<std::optional<Volume>(const std::string&)>& ask,
                              bool* fresh) {
  std::shared_ptr<Question> q;
  std::function<std::optional<Volume>(const std::string&)> asked = ask;
  {
    std::lock_guard<std::mutex> guard(QuestionsLock());
    JoinAnsweredWorkers();
    if (TestQuestion()) asked = TestQuestion();
    std::shared_ptr<Question>& slot = Questions()[root];
    if (slot) {
      std::lock_guard<std::mutex> question_guard(slot->lock);
      if (!slot->done) {
        *fresh = false;
        return slot;
      }
    }
    slot = std::make_shared<Question>();
    q = slot;
  }
  *fresh = true;
  auto work = [q, root, asked] {
    std::optional<Volume> answer = asked(root);
    std::lock_guard<std::mutex> guard(q->lock);
    q->answer = std::move(answer);
    q->done = true;
    q->answered.notify_all();
  };
  std::thread worker;
  try {
    worker = std::thread(work);
  } catch (const std::system_error&) {
    work();
    return q;
  }
  std::lock_guard<std::mutex> guard(QuestionsLock());
  Workers().push_back({q, std::move(worker)});
  return q;
}

}  // namespace

std::vector<std::optional<Volume>> AskVolumes(
    const std::vector<std::string>& roots,
    const std::function<std::optional<Volume>(const std::string& root)>& ask) {
  std::vector<std::shared_ptr<Question>> questions;
  std::vector<bool> fresh;
  for (const std::string& root : roots) {
    bool f = false;
    questions.push_back(Ask(root, ask, &f));
    fresh.push_back(f);
  }
  const auto deadline = std::chrono::steady_clock::now() + kVolumeAnswerTime;
  std::vector<std::optional<Volume>> answers(roots.size());
  for (size_t i = 0; i < roots.size(); ++i) {
    Question& q = *questions[i];
    std::unique_lock<std::mutex> lock(q.lock);
    // All waits share one deadline, so their times do not add up. A joined question gets no
    // further wait: its answer counts only if already there, else the entry stays empty.
    if (fresh[i]) q.answered.wait_until(lock, deadline, [&] { return q.done; });
    if (q.done) answers[i] = q.answer;
  }
  return answers;
}

void SetVolumeQuestionForTesting(
    std::function<std::optional<Volume>(const std::string& root)> question) {
  std::lock_guard<std::mutex> guard(QuestionsLock());
  TestQuestion() = std::move(question);
}

}  // namespace tavrin::platform
