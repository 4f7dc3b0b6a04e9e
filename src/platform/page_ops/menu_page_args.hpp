// The argument objects of the page's menu operations, read and bounded
// before anything native is touched. Each operation takes one object:
//
//   menu:new          {items?: [Item]}                 the menu's resource id (a number)
//   menu:append       {rid, items: [Item]}             null
//   menu:prepend      {rid, items: [Item]}             null
//   menu:insert       {rid, items: [Item], position}   null; position 0 … item count
//   menu:remove       {rid, id}                        null
//   menu:remove_at    {rid, position}                  the removed item's record
//   menu:items        {rid}                            [Record], in menu order
//   menu:get          {rid, id}                        Record, or null when no item has the id
//   menu:popup        {rid}                            null, once the menu has closed
//   menu:text         {rid, id}                        the item's text
//   menu:set_text     {rid, id, text}                  null
//   menu:is_enabled   {rid, id}                        boolean
//   menu:set_enabled  {rid, id, enabled}               null
//   menu:is_checked   {rid, id}                        boolean (check items)
//   menu:set_checked  {rid, id, checked}               null (check items)
//   menu:set_accelerator {rid, id, accelerator}        null; accelerator: a text (keys.hpp) or null
//   menu:set_as_window_menu {rid}                      null; the calling window's menu bar
//   menu:set_as_app_menu {rid}                         null; the bar of every window without its own
//   menu:create_default {}                             a new menu's resource id: File (Quit), Edit
//   resources:close   {rid}                            null
//
// Item:   {kind?: "normal" | "check" | "separator" | "submenu" (default "normal"),
//          id, text, enabled?: boolean (true), checked?: boolean (false; check
//          items), accelerator?: text, items?: [Item] (submenus)}.
//          A separator needs neither id nor text; any other item needs both,
//          and an id no other item of its menu or its submenus has. Ids, texts
//          and set/get calls reach items in submenus too; append, prepend,
//          insert and remove_at act on the menu's own level.
// Record: {kind, id, text, enabled, checked}, with "accelerator" when one is
//         set and "items" ([Record]) for a submenu.
#pragma once

#include "platform/base/json.hpp"
#include "platform/base/menu_types.hpp"
#include "platform/base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What one document may hold and send.
inline constexpr std::size_t MAX_PAGE_MENUS = 64;       // menus per document
inline constexpr std::size_t MAX_PAGE_MENU_ITEMS = 256;  // items per menu
inline constexpr std::size_t MAX_PAGE_MENU_TEXT = 1024;  // bytes of an id or a text
// Submenus within submenus: a menu's own items are at depth 1.
inline constexpr std::size_t MAX_PAGE_MENU_DEPTH = 8;

// One item as the page described it, with its submenu's items.
struct PageItemSpec {
  MenuItemSpec spec;
  std::optional<Shortcut> accelerator;
  std::vector<PageItemSpec> children;
};

// The argument object of a call; an error when the call sent none.
Result<const json*> menu_args_object(const json* args, std::string_view command);
// The resource id `rid`.
Result<std::uint64_t> menu_arg_rid(const json& args, std::string_view command);
// The item id `id`: a non-empty text within the bound.
Result<std::string> menu_arg_item_id(const json& args, std::string_view command);
// A text `key` within the bound.
Result<std::string> menu_arg_text(const json& args, std::string_view key, std::string_view command);
Result<bool> menu_arg_bool(const json& args, std::string_view key, std::string_view command);
// A position `key`: a whole number from 0 to `limit`.
Result<std::size_t> menu_arg_position(const json& args, std::string_view key, std::size_t limit,
                                      std::string_view command);
// The list `items` (missing: none when `required` is false). At most
// MAX_PAGE_MENU_ITEMS items, submenus' items counted, at most
// MAX_PAGE_MENU_DEPTH levels; ids unique within the whole list.
Result<std::vector<PageItemSpec>> menu_arg_items(const json& args, bool required, std::string_view command);
// The accelerator `accelerator`: a text, or null for none.
Result<std::optional<Shortcut>> menu_arg_accelerator(const json& args, std::string_view command);
// The number of items of the list, submenus' items counted.
std::size_t menu_item_count(const std::vector<PageItemSpec>& items);

// "normal", "check", "separator"
std::string_view menu_item_kind_name(MenuItemKind kind);

}  // namespace platform
