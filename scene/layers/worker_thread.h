// A worker that could take deferred layer loads: a thread, a stop flag and a queue of
// tasks. Nothing in the renderer starts one today (every layer loads on the render thread,
// the engine's GL render system making textures and buffers on its context's thread only),
// but the scene root keeps a list of them.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class WorkerThread {
 public:
  using TTask = std::function<void(WorkerThread*)>;

  // Starts the thread and counts it.
  WorkerThread();
  // Uncounts the worker, sets the stop flag, joins the thread and drops the queued tasks.
  // Destroying a worker from its own thread is an error (std::system_error from join).
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Queues a task; it runs on the worker's thread with the worker as its argument.
  void Post(TTask task);

  // The number of workers that exist in the process.
  static unsigned Count();

 private:
  void Run();

  std::atomic<bool> m_bStop{false};
  std::mutex m_Mutex;
  std::list<TTask> m_Tasks;
  std::thread m_Thread;
};
