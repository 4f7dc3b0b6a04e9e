// Menus that pages build through the page API object (argument objects:
// menu_page_args.hpp). A menu is a resource of the document that made it:
// only calls from that document's window reach it, and it goes when the
// window commits another document or is destroyed. Choosing one of its
// items sends the application's menu event with the item's id. Everything
// here runs on the main thread, where page calls arrive.
#pragma once

#include <string>

namespace platform {

class AppCore;

// Registers "menu:*" and "resources:close" as platform commands.
void register_menu_page_commands(AppCore& core);
// Frees the menus of the window's current document (main thread).
void drop_page_menus(AppCore& core, const std::string& window);

}  // namespace platform
