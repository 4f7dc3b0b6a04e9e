// Runs a task on a run time and waits for its result, with a generous bound.
#pragma once

#include "platform/net/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <stdexcept>

namespace test {

template <class T>
T run_task(platform::Runtime& runtime, platform::Task<T> task, std::chrono::seconds bound = std::chrono::seconds(120)) {
  auto future = boost::asio::co_spawn(runtime.executor(), std::move(task), boost::asio::use_future);
  if (future.wait_for(bound) != std::future_status::ready) throw std::runtime_error("task did not end in time");
  return future.get();
}

}  // namespace test
