// Desktop services on the session bus: notifications (libnotify) and the
// launcher-entry badge signal.
#pragma once

#include "platform/core/backend.hpp"

namespace platform::gtk {

// Shows one notification; waits for the notification service. Any thread.
Result<void> show_notification(const NotificationSpec& spec);

// Sends the launcher entry of this program (its desktop file, named after
// the program) the count, or hides the count when there is none.
Result<void> send_launcher_badge(std::optional<std::int64_t> count);

}  // namespace platform::gtk
