// Threads over pthreads, with the platform's priority levels mapped onto
// the per-thread nice value.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "kernel_objects.h"

using namespace va::platform::kernel;

namespace {

pid_t kernelThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

struct PriorityLevel {
  int priority;
  int nice;
};

// Ordered from the most to the least favourable.
constexpr PriorityLevel priorityLevels[] = {
    {THREAD_PRIORITY_TIME_CRITICAL, -20}, {THREAD_PRIORITY_HIGHEST, -10}, {THREAD_PRIORITY_ABOVE_NORMAL, -5},
    {THREAD_PRIORITY_NORMAL, 0},          {THREAD_PRIORITY_BELOW_NORMAL, 5}, {THREAD_PRIORITY_LOWEST, 10},
    {THREAD_PRIORITY_IDLE, 19},
};

const PriorityLevel* findLevel(int priority) {
  auto found = std::find_if(std::begin(priorityLevels), std::end(priorityLevels),
                            [priority](const PriorityLevel& level) { return level.priority == priority; });
  return found == std::end(priorityLevels) ? nullptr : found;
}

// The level nearest to a nice value that someone else may have set.
int levelOfNice(int nice) {
  const PriorityLevel* best = &priorityLevels[0];
  for (const auto& level : priorityLevels)
    if (std::abs(level.nice - nice) < std::abs(best->nice - nice))
      best = &level;
  return best->priority;
}

// The calling thread's object; its destructor marks a thread that
// CreateThread did not start as ended when that thread exits.
struct CurrentThread {
  std::shared_ptr<Thread> object;
  ~CurrentThread() {
    if (!object)
      return;
    std::lock_guard guard(syncLock());
    if (!object->finished) {
      object->finished = true;
      object->exitCode = 0;
      object->wakeWaiters();
    }
  }
};

thread_local CurrentThread current;

struct StartBlock {
  std::shared_ptr<Thread> thread;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
  std::condition_variable* started;  // CreateThread waits on it until tid is set
};

void* threadMain(void* argument) {
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(argument));
  std::shared_ptr<Thread> self = block->thread;
  current.object = self;
  {
    std::lock_guard guard(syncLock());
    self->tid = kernelThreadId();
    block->started->notify_one();
  }
  // A new thread starts at normal priority, not at its creator's; making a
  // thread less favourable is always allowed.
  errno = 0;
  const int inherited = getpriority(PRIO_PROCESS, 0);
  if (errno == 0 && inherited < 0)
    setpriority(PRIO_PROCESS, 0, 0);

  const DWORD exitCode = block->start(block->parameter);

  std::lock_guard guard(syncLock());
  self->exitCode = exitCode;
  self->finished = true;
  self->wakeWaiters();
  return nullptr;
}

}  // namespace

namespace va::platform::kernel {

std::shared_ptr<Thread> currentThread() {
  if (!current.object) {
    auto object = std::make_shared<Thread>();
    object->tid = kernelThreadId();
    current.object = std::move(object);
  }
  return current.object;
}

}  // namespace va::platform::kernel

extern "C" DWORD GetCurrentThreadId() {
  thread_local const pid_t id = kernelThreadId();
  return static_cast<DWORD>(id);
}

extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                               LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (creationFlags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) {
    SetLastError(ERROR_NOT_SUPPORTED);  // CREATE_SUSPENDED has no pthread counterpart
    return nullptr;
  }
  std::shared_ptr<Thread> thread;
  std::unique_ptr<StartBlock> block;
  std::condition_variable started;
  try {
    thread = std::make_shared<Thread>();
    block.reset(new StartBlock{thread, start, parameter, &started});
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HANDLE handle = insertHandle(thread);
  if (!handle)
    return nullptr;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // The platform's size is a minimum; never go below the system's default,
  // which the sanitizers need.
  size_t defaultSize = 0;
  pthread_attr_getstacksize(&attributes, &defaultSize);
  if (stackSize > defaultSize)
    pthread_attr_setstacksize(&attributes, (stackSize + 0xFFFF) & ~size_t{0xFFFF});

  std::unique_lock lock(syncLock());
  pthread_t pthread;
  const int error = pthread_create(&pthread, &attributes, threadMain, block.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    lock.unlock();
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block.release();  // the thread owns it now
  started.wait(lock, [&] { return thread->tid != 0; });
  if (threadId)
    *threadId = static_cast<DWORD>(thread->tid);
  return handle;
}

extern "C" BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto thread = lookupHandleAs<Thread>(handle);
  if (!thread)
    return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  std::lock_guard guard(syncLock());
  *exitCode = thread->exitCode;
  return TRUE;
}

extern "C" BOOL SetThreadPriority(HANDLE handle, int priority) {
  auto thread = lookupHandleAs<Thread>(handle);
  if (!thread)
    return FALSE;
  const PriorityLevel* level = findLevel(priority);
  if (!level) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Held across the call so that the thread cannot end and its id be reused
  // in between.
  std::lock_guard guard(syncLock());
  if (!thread->finished && setpriority(PRIO_PROCESS, static_cast<id_t>(thread->tid), level->nice) != 0) {
    SetLastError(errno == EPERM || errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  thread->priority = priority;
  return TRUE;
}

extern "C" int GetThreadPriority(HANDLE handle) {
  auto thread = lookupHandleAs<Thread>(handle);
  if (!thread)
    return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard guard(syncLock());
  if (thread->finished)
    return thread->priority;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread->tid));
  if (errno != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return levelOfNice(nice);
}
