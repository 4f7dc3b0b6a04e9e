// Desktop services on the session bus: notifications and the launcher-entry
// badge signal.
#pragma once

#include "platform/core/backend.hpp"
#include "platform/gtk/gobject_ptr.hpp"

#include <gio/gio.h>

#include <functional>

namespace platform::gtk {

// Notifications for the notification service (org.freedesktop.Notifications)
// by GDBus's asynchronous calls on the main loop: nothing waits for the
// service, and a service that never answers holds no thread. Main thread.
class Notifications {
 public:
  Notifications();
  ~Notifications();  // cancels the calls under way
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;

  // Asks the service for its capabilities (a body it renders as markup gets
  // the text escaped), then shows the notification. done runs once on the
  // main thread with the service's answer, or the bus's error when there is
  // no bus or no service; never for a call that was cancelled.
  void show(const NotificationSpec& spec, std::function<void(Result<void>)> done);
  // The calls under way end without an answer; later ones go on.
  void cancel();

 private:
  GObjectPtr<GCancellable> cancellable_;
};

// Sends the launcher entry of this program (its desktop file, named after
// the program) the count, or hides the count when there is none.
Result<void> send_launcher_badge(std::optional<std::int64_t> count);

}  // namespace platform::gtk
