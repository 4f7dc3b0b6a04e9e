// Menus that pages build through the page API object (argument objects:
// menu_page_args.hpp). A menu is a resource of the document that made it:
// only calls from that document's window reach it, and it goes when the
// window commits another document or is destroyed, and so does the menu
// bar that shows it. Choosing one of its items, in a popup, a bar or by its
// accelerator, sends the application's menu event with the item's id
// (the default menu's own items act themselves instead). Everything
// here runs on the main thread, where page calls arrive.
#pragma once

#include "platform/base/menu_types.hpp"

#include <string>

namespace platform {

class AppCore;

// Registers "menu:*" and "resources:close" as platform commands.
void register_menu_page_commands(AppCore& core);
// Frees the menus of the window's current document, and the bars that
// showed them (main thread).
void drop_page_menus(AppCore& core, const std::string& window);
// Gives every window the bar of its menu (a new window the application's).
void show_page_menu_bars(AppCore& core);
// A key pressed in the window before its page saw it: true when it was the
// accelerator of an enabled item of the window's menu, which is then chosen.
bool take_menu_accelerator(AppCore& core, const std::string& window, const Shortcut& key);

}  // namespace platform
