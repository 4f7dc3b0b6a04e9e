#include "platform/gtk/default_builder.hpp"

#include "platform/gtk/gtk_backend.hpp"

namespace platform {

Builder default_builder() { return Builder(std::make_unique<gtk::GtkBackend>()); }

}  // namespace platform
