#pragma once
// Worker threads of the ping-pong measurements: how they are started (the
// seam a test uses to make a start fail) and a guard that joins them.
#include <functional>
#include <thread>
#include <utility>

namespace memprobe {

enum class PairRole { kResponder, kInitiator };

// Starts `body` on a new thread; raises std::system_error when it cannot.
using PairThreadStarter = std::thread (*)(PairRole role, std::function<void()> body);

inline std::thread StartStandardThread(PairRole, std::function<void()> body) { return std::thread(std::move(body)); }

// Owns a started thread. Join() is the ordinary end; a guard that ends
// without it (an error on the way) first runs `release`, which must let the
// thread finish, and then joins, so no thread outlives the guard.
class JoinedThread {
 public:
  JoinedThread(std::thread thread, std::function<void()> release)
      : thread_(std::move(thread)), release_(std::move(release)) {}
  ~JoinedThread() {
    if (!thread_.joinable()) return;
    if (release_) release_();
    try {
      thread_.join();
    } catch (...) {
      // A join that fails here has nothing left to try; the error of the
      // call that is already leaving is the one the caller should see, and
      // a joinable std::thread must not reach its destructor.
      try {
        thread_.detach();
      } catch (...) {
      }
    }
  }
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;

  // Raises std::system_error when the join fails.
  void Join() { thread_.join(); }

 private:
  std::thread thread_;
  std::function<void()> release_;
};

}  // namespace memprobe
