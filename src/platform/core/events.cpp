// Events: to the pages whose documents subscribed (one script run a
// document) and to the program's own listeners.
#include "platform/core/app_core.hpp"

namespace platform {

// Page delivery always runs on the main thread, at once or posted. The program's listeners run
// afterwards on the calling thread, so they may hear the event before any page does. A closed loop
// is the only failure reported, and the program listeners still run after it.
Result<void> AppCore::emit(std::string_view name, const json& payload, std::optional<std::string> page_payload,
                           EventSender sender) {
  std::string event(name);
  // The posted delivery holds the core alive until it runs.
  auto self = shared_from_this();
  auto deliver = [self, event, payload, page_payload = std::move(page_payload)] {
    // Records are copied under the lock so that the scripts run without windows_mutex_ held.
    std::vector<std::shared_ptr<WindowRecord>> records;
    {
      std::lock_guard lock(self->windows_mutex_);
      for (auto& [label, record] : self->windows_) records.push_back(record);
    }
    for (auto& record : records) {
      if (!record->native) continue;
      std::vector<std::uint64_t> ids;
      {
        std::lock_guard lock(record->subscriptions_mutex);
        for (auto& [id, subscribed] : record->subscriptions)
          if (subscribed == event) ids.push_back(id);
      }
      // A document with no subscriber to this event gets no script at all.
      if (ids.empty()) continue;
      // One script run per document: the page API hands the record to each
      // of the listed listeners in turn.
      (void)record->native->deliver_event("{\"event\":" + write_json(event) + ",\"ids\":" + write_json(ids) +
                                          ",\"payload\":" + (page_payload ? *page_payload : write_json(payload)) +
                                          "}");
    }
  };
  Result<void> result = ok();
  if (on_main()) {
    deliver();
  } else if (!post(deliver)) {
    result = loop_closed_error();
  }

  if (!reaches_program_listeners(sender, event)) return result;
  // Listeners are copied under the lock and called outside it, so one removed in the meantime
  // still hears this event.
  std::vector<std::pair<ListenerId, EventListener>> matching;
  {
    std::lock_guard lock(listeners_mutex_);
    for (auto& [id, entry] : listeners_)
      if (entry.first == event) matching.emplace_back(id, entry.second);
  }
  for (auto& [id, listener] : matching) listener(Event{event, id, payload});
  return result;
}

// The id is taken before the lock, so ids are unique even if two calls race.
ListenerId AppCore::listen(std::string name, EventListener listener) {
  ListenerId id = next_id();
  std::lock_guard lock(listeners_mutex_);
  listeners_.emplace(id, std::make_pair(std::move(name), std::move(listener)));
  return id;
}

void AppCore::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

Result<void> AppHandle::emit_event(std::string_view name, const json& payload) const {
  return core_->emit(name, payload);
}
Result<void> AppHandle::emit_event_ordered(std::string_view name, const ordered_json& payload) const {
  // Pages get the compact dump, which keeps the keys in their insertion order and replaces invalid
  // UTF-8. In-process listeners get an unordered json copy of the same value.
  return core_->emit(name, json(payload), payload.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}
ListenerId AppHandle::listen_event(std::string name, EventListener listener) const {
  return core_->listen(std::move(name), std::move(listener));
}
void AppHandle::unlisten_event(ListenerId id) const { core_->unlisten(id); }

}  // namespace platform
