// The shared multi-threaded runtime of the task commands and the background update check,
// created on first use and kept for the whole run.
#pragma once

#include <asio/thread_pool.hpp>

namespace keva {

asio::thread_pool& task_runtime();

}  // namespace keva
