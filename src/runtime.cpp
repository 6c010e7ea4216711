#include "runtime.h"

namespace keva {

asio::thread_pool& task_runtime() {
  // Never destroyed: tasks are detached and end with the process.
  static asio::thread_pool* pool = new asio::thread_pool(4);
  return *pool;
}

}  // namespace keva
