/*
 * Validates the JSON argument objects of the page's menu calls and turns item lists into
 * PageItemSpec trees. menu_arg_items starts one count and one id set, which read_items and
 * read_item share down the recursion. That sharing makes the item bound and id uniqueness hold
 * across every submenu of the list. Each menu_arg_* reader fetches one key and reports a missing
 * key, a wrong type or an over-long text through page_args::invalid_text, naming the command.
 */
#include "platform/page_ops/menu_page_args.hpp"

#include "platform/base/keys.hpp"
#include "platform/gate/page_args.hpp"

#include <set>

namespace platform {
namespace {

Error invalid(std::string_view key, std::string_view command, std::string_view why) {
  return make_error(page_args::invalid_text(command, key, why));
}

// Built once at static initialisation from MAX_PAGE_MENU_TEXT, so the message follows the
// constant.
const std::string TOO_LONG = "longer than " + std::to_string(MAX_PAGE_MENU_TEXT) + " bytes";

// Returns a copy of the string. The bound is in bytes: a text of 1024 bytes passes and one of 1025
// fails.
Result<std::string> bounded_text(const json& value, std::string_view key, std::string_view command) {
  if (!value.is_string()) return invalid(key, command, "expected a string");
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() > MAX_PAGE_MENU_TEXT) return invalid(key, command, TOO_LONG);
  return text;
}

// A missing key yields the fallback. A present key of any non-boolean type, null included, is an
// error.
Result<bool> optional_bool(const json& item, std::string_view key, bool fallback, std::string_view command) {
  const auto found = item.find(key);
  if (found == item.end()) return fallback;
  if (!found->is_boolean()) return invalid(key, command, "expected a boolean");
  return found->get<bool>();
}

const std::string TOO_MANY = "a menu holds at most " + std::to_string(MAX_PAGE_MENU_ITEMS) + " items";

// JSON null means no accelerator and is not an error. A string goes to parse_accelerator, and that
// function's message becomes the reason on failure.
Result<std::optional<Shortcut>> read_accelerator(const json& value, std::string_view command) {
  if (value.is_null()) return std::optional<Shortcut>{};
  if (!value.is_string()) return invalid("accelerator", command, "expected a string or null");
  auto parsed = parse_accelerator(value.get_ref<const std::string&>());
  if (!parsed) return invalid("accelerator", command, parsed.message());
  return std::optional<Shortcut>(std::move(*parsed));
}

// Reads the list at `depth` (1: the menu's own), counting every item read
// against the bound before anything deeper is looked at.
Result<std::vector<PageItemSpec>> read_items(const json& items, std::size_t depth, std::size_t& count,
                                             std::set<std::string, std::less<>>& ids, std::string_view command);

Result<PageItemSpec> read_item(const json& item, std::size_t depth, std::size_t& count,
                               std::set<std::string, std::less<>>& ids, std::string_view command) {
  if (!item.is_object()) return invalid("items", command, "each item must be an object");
  PageItemSpec page;
  MenuItemSpec& spec = page.spec;
  if (const auto kind = item.find("kind"); kind != item.end()) {
    if (!kind->is_string()) return invalid("kind", command, "expected a string");
    const auto& name = kind->get_ref<const std::string&>();
    if (name == "normal") {
      spec.kind = MenuItemKind::Item;
    } else if (name == "check") {
      spec.kind = MenuItemKind::Check;
    } else if (name == "separator") {
      spec.kind = MenuItemKind::Separator;
    } else if (name == "submenu") {
      spec.kind = MenuItemKind::Submenu;
    } else {
      return invalid("kind", command, "expected \"normal\", \"check\", \"separator\" or \"submenu\"");
    }
  }
  // A separator may leave out the id. If it gives one, the id is still bounded and, when
  // non-empty, entered in the id set. An empty id is accepted only on a separator.
  const bool separator = spec.kind == MenuItemKind::Separator;
  const auto id = item.find("id");
  if (id != item.end() || !separator) {
    if (id == item.end()) return invalid("id", command, "missing");
    auto text = bounded_text(*id, "id", command);
    if (!text) return text.error();
    if (text->empty() && !separator) return invalid("id", command, "must not be empty");
    spec.id = std::move(*text);
  }
  if (!separator) {
    const auto label = item.find("text");
    if (label == item.end()) return invalid("text", command, "missing");
    auto text = bounded_text(*label, "text", command);
    if (!text) return text.error();
    spec.label = std::move(*text);
  }
  auto enabled = optional_bool(item, "enabled", true, command);
  if (!enabled) return enabled.error();
  spec.enabled = *enabled;
  auto checked = optional_bool(item, "checked", false, command);
  if (!checked) return checked.error();
  // checked is read and type-checked on every item but kept only for check items, so
  // {"kind":"normal","checked":true} ends up unchecked.
  spec.checked = spec.kind == MenuItemKind::Check && *checked;
  // The id set spans the whole list being read, submenus included, so the same id in two different
  // submenus is refused. Empty separator ids never enter the set.
  if (!spec.id.empty() && !ids.insert(spec.id).second) {
    return invalid("id", command, "`" + spec.id + "` is given to more than one item");
  }
  // A separator's accelerator key is ignored without being checked. For other kinds the parsed
  // Shortcut is kept and its text copied into the spec.
  if (const auto accelerator = item.find("accelerator"); accelerator != item.end() && !separator) {
    auto read = read_accelerator(*accelerator, command);
    if (!read) return read.error();
    page.accelerator = std::move(*read);
    if (page.accelerator) spec.accelerator = page.accelerator->text();
  }
  // Children are read only for submenus; an items key on any other kind is ignored. Depth is
  // checked before descending. With MAX_PAGE_MENU_DEPTH at 8, a submenu at depth 8 may not carry a
  // list, so the deepest items sit at depth 8.
  if (spec.kind == MenuItemKind::Submenu) {
    const auto children = item.find("items");
    if (children != item.end()) {
      if (!children->is_array()) return invalid("items", command, "expected a list");
      if (depth >= MAX_PAGE_MENU_DEPTH) {
        return invalid("items", command, "submenus nest at most " + std::to_string(MAX_PAGE_MENU_DEPTH) + " deep");
      }
      auto read = read_items(*children, depth + 1, count, ids, command);
      if (!read) return read.error();
      page.children = std::move(*read);
    }
  }
  return page;
}

Result<std::vector<PageItemSpec>> read_items(const json& items, std::size_t depth, std::size_t& count,
                                             std::set<std::string, std::less<>>& ids, std::string_view command) {
  // The whole array's length is added before any entry is read, so an oversized array fails
  // without its entries being parsed. For example, 200 top items plus a submenu of 57 children
  // reach 257 when that submenu is read, and the read fails.
  count += items.size();
  if (count > MAX_PAGE_MENU_ITEMS) return invalid("items", command, TOO_MANY);
  std::vector<PageItemSpec> specs;
  for (const auto& item : items) {
    auto spec = read_item(item, depth, count, ids, command);
    if (!spec) return spec.error();
    specs.push_back(std::move(*spec));
  }
  return specs;
}

}  // namespace

// args comes from the call's variant and is null when the call held no JSON; only an object
// passes.
Result<const json*> menu_args_object(const json* args, std::string_view command) {
  if (!args || !args->is_object()) return page_args::not_an_object(command);
  return args;
}

Result<std::uint64_t> menu_arg_rid(const json& args, std::string_view command) {
  const auto rid = args.find("rid");
  if (rid == args.end()) return invalid("rid", command, "missing");
  // Only a JSON unsigned integer counts, so a negative, fractional or string rid is refused.
  if (!rid->is_number_unsigned()) return invalid("rid", command, "expected a resource id");
  return rid->get<std::uint64_t>();
}

Result<std::string> menu_arg_item_id(const json& args, std::string_view command) {
  auto id = menu_arg_text(args, "id", command);
  // Emptiness is tested only after menu_arg_text succeeded, so missing, wrong-type and over-long
  // errors are reported first.
  if (id && id->empty()) return invalid("id", command, "must not be empty");
  return id;
}

Result<std::string> menu_arg_text(const json& args, std::string_view key, std::string_view command) {
  const auto found = args.find(key);
  if (found == args.end()) return invalid(key, command, "missing");
  return bounded_text(*found, key, command);
}

Result<bool> menu_arg_bool(const json& args, std::string_view key, std::string_view command) {
  const auto found = args.find(key);
  if (found == args.end()) return invalid(key, command, "missing");
  if (!found->is_boolean()) return invalid(key, command, "expected a boolean");
  return found->get<bool>();
}

Result<std::size_t> menu_arg_position(const json& args, std::string_view key, std::size_t limit,
                                      std::string_view command) {
  const auto found = args.find(key);
  if (found == args.end()) return invalid(key, command, "missing");
  // limit is inclusive: with 3 items, insert accepts positions 0 to 3, and 3 appends at the end.
  if (!found->is_number_unsigned() || found->get<std::uint64_t>() > limit) {
    return invalid(key, command, "expected a position from 0 to " + std::to_string(limit));
  }
  return static_cast<std::size_t>(found->get<std::uint64_t>());
}

// Each call starts its own count and id set, so the bounds apply to this list alone. Checking
// against items already in a menu is left to the caller.
Result<std::vector<PageItemSpec>> menu_arg_items(const json& args, bool required, std::string_view command) {
  const auto items = args.find("items");
  if (items == args.end()) {
    if (required) return invalid("items", command, "missing");
    return std::vector<PageItemSpec>{};
  }
  if (!items->is_array()) return invalid("items", command, "expected a list");
  std::size_t count = 0;
  std::set<std::string, std::less<>> ids;
  return read_items(*items, 1, count, ids, command);
}

Result<std::optional<Shortcut>> menu_arg_accelerator(const json& args, std::string_view command) {
  const auto found = args.find("accelerator");
  if (found == args.end()) return invalid("accelerator", command, "missing");
  return read_accelerator(*found, command);
}

// Counts recursively: one submenu with two children counts as three.
std::size_t menu_item_count(const std::vector<PageItemSpec>& items) {
  std::size_t count = items.size();
  for (const auto& item : items) count += menu_item_count(item.children);
  return count;
}

// Item falls through to the "normal" return below.
std::string_view menu_item_kind_name(MenuItemKind kind) {
  switch (kind) {
    case MenuItemKind::Check:
      return "check";
    case MenuItemKind::Separator:
      return "separator";
    case MenuItemKind::Submenu:
      return "submenu";
    case MenuItemKind::Item:
      break;
  }
  return "normal";
}

}  // namespace platform
