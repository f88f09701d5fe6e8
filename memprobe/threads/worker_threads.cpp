#include "threads/worker_threads.h"

#include <new>
#include <utility>

#include "abi/errors.h"

namespace memprobe {

WorkerThreads::WorkerThreads(const Platform& platform, std::function<void()> release, std::size_t expected)
    : platform_(platform), release_(std::move(release)) {
  try {
    workers_.reserve(expected);
  } catch (const std::bad_alloc&) {
    throw BadAllocation();
  } catch (const std::length_error&) {
    throw BadAllocation();
  }
}

WorkerThreads::~WorkerThreads() {
  if (joined_) return;
  Release();
  if (JoinAll()) return;
  // A worker that could not be waited for may still run its body: that body
  // is left allocated rather than freed under it.
  for (std::unique_ptr<Worker>& worker : workers_) {
    if (worker->thread) static_cast<void>(worker.release());
  }
}

DWORD WINAPI WorkerThreads::Run(void* worker) {
  static_cast<Worker*>(worker)->body();
  return 0;
}

bool WorkerThreads::Start(std::function<void()> body) {
  // The worker is owned before its thread exists, so no allocation can fail
  // once a thread runs.
  try {
    workers_.push_back(std::make_unique<Worker>(Worker{std::move(body), {}}));
  } catch (const std::bad_alloc&) {
    throw BadAllocation();
  }
  Worker& worker = *workers_.back();
  worker.thread.reset(platform_.createThread(nullptr, 0, &WorkerThreads::Run, &worker, 0, nullptr));
  if (!worker.thread) {
    workers_.pop_back();
    return false;
  }
  joined_ = false;
  return true;
}

bool WorkerThreads::WaitAll() {
  bool all = true;
  for (const std::unique_ptr<Worker>& worker : workers_) {
    if (!worker->thread || worker->ended) continue;
    if (platform_.waitForSingleObject(worker->thread.get(), INFINITE) != WAIT_OBJECT_0) {
      all = false;
      continue;
    }
    worker->ended = true;
  }
  return all;
}

bool WorkerThreads::JoinAll() {
  const bool all = WaitAll();
  for (const std::unique_ptr<Worker>& worker : workers_) {
    if (worker->ended) worker->thread.reset();
  }
  joined_ = all;
  return all;
}

void WorkerThreads::Release() const {
  if (release_) release_();
}

}  // namespace memprobe
