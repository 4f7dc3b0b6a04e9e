// Which events a page may raise for the program's own listeners.
//
// A page's emit reaches the pages that listen, as any event does. The
// program's in-process listeners are another matter: the names of the form
// "NAMESPACE://…" are the program's own (the platform's "deep-link://new-url",
// the shell's "qv://…"), and a page that emits one would pass itself off as
// the program: a page's "deep-link://new-url" would be taken for a second
// launch's deep link. In-process listeners of those names hear only what the
// program emits.
#pragma once

#include <string_view>

namespace platform {

enum class EventSender { Program, Page };

inline bool is_program_event_name(std::string_view name) { return name.find("://") != std::string_view::npos; }

// Whether an in-process listener of `name` hears an event that `sender` emitted.
inline bool reaches_program_listeners(EventSender sender, std::string_view name) {
  return sender == EventSender::Program || !is_program_event_name(name);
}

}  // namespace platform
