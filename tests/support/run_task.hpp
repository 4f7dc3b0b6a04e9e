// Runs a task on a run time and waits for its result, with a generous bound;
// or starts it and hands its result over through a future.
#pragma once

#include "platform/net/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

namespace test {

template <class T>
T run_task(platform::Runtime& runtime, platform::Task<T> task, std::chrono::seconds bound = std::chrono::seconds(120)) {
  auto future = boost::asio::co_spawn(runtime.executor(), std::move(task), boost::asio::use_future);
  if (future.wait_for(bound) != std::future_status::ready) throw std::runtime_error("task did not end in time");
  return future.get();
}

// Also for results without a default value, such as a Result<json>.
template <class T>
std::future<T> start_task(platform::Runtime& runtime, platform::Task<T> task) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  boost::asio::co_spawn(
      runtime.executor(),
      [](platform::Task<T> inner, std::shared_ptr<std::promise<T>> result) -> platform::Task<> {
        result->set_value(co_await std::move(inner));
      }(std::move(task), promise),
      boost::asio::detached);
  return future;
}

}  // namespace test
