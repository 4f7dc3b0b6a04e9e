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
//   resources:close   {rid}                            null
//
// Item:   {kind?: "normal" | "check" | "separator" (default "normal"), id, text,
//          enabled?: boolean (true), checked?: boolean (false; check items)}.
//          A separator needs neither id nor text; any other item needs both,
//          and an id no other item of its menu has.
// Record: {kind, id, text, enabled, checked}.
#pragma once

#include "platform/json.hpp"
#include "platform/menu_types.hpp"
#include "platform/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What one document may hold and send.
inline constexpr std::size_t MAX_PAGE_MENUS = 64;       // menus per document
inline constexpr std::size_t MAX_PAGE_MENU_ITEMS = 256;  // items per menu
inline constexpr std::size_t MAX_PAGE_MENU_TEXT = 1024;  // bytes of an id or a text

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
// MAX_PAGE_MENU_ITEMS items; ids unique within the list.
Result<std::vector<MenuItemSpec>> menu_arg_items(const json& args, bool required, std::string_view command);

// "normal", "check", "separator"
std::string_view menu_item_kind_name(MenuItemKind kind);

}  // namespace platform
