// Menus, tray icons and shortcuts of the in-memory backend.
#include "platform/memory/memory_backend.hpp"

#include <algorithm>

namespace platform::memory {
namespace {

// The in-memory backend's menu item handle; its data lives in the shared MenuItemState, which the
// backend's menu_items_ list also reaches weakly, so tests can find and choose items by id.
class MemoryMenuItem final : public NativeMenuItem {
 public:
  MemoryMenuItem(MemoryBackend& backend, std::shared_ptr<MenuItemState> state)
      : backend_(backend), state_(std::move(state)) {
    // The back-pointer lets choose_menu_item and close_popup report the chosen handle; once the
    // destructor clears it, the choice arrives as a bare menu event by id.
    state_->native = this;
  }
  ~MemoryMenuItem() override { state_->native = nullptr; }
  // Each operation first asks backend_.fails with its own name, so a test can fail any single
  // call; only then are the item's rules checked.
  Result<bool> checked() override {
    if (backend_.fails("get_checked")) return make_error("simulated failure: get_checked");
    if (state_->spec.kind != MenuItemKind::Check) return make_error("not a check item");
    return state_->checked;
  }
  Result<void> set_checked(bool checked) override {
    if (backend_.fails("set_checked")) return make_error("simulated failure: set_checked");
    if (state_->spec.kind != MenuItemKind::Check) return make_error("not a check item");
    state_->checked = checked;
    return ok();
  }
  Result<void> set_label(const std::string& label) override {
    if (backend_.fails("set_label")) return make_error("simulated failure: set_label");
    if (state_->spec.kind == MenuItemKind::Separator) return make_error("a separator has no text");
    state_->spec.label = label;
    return ok();
  }
  Result<void> set_enabled(bool enabled) override {
    if (backend_.fails("set_enabled")) return make_error("simulated failure: set_enabled");
    // Applies to every kind, separators included.
    state_->spec.enabled = enabled;
    return ok();
  }
  Result<void> set_submenu(NativeMenu& menu) override;
  const std::shared_ptr<MenuItemState>& state() const { return state_; }

 private:
  MemoryBackend& backend_;
  std::shared_ptr<MenuItemState> state_;
};

class MemoryMenu final : public NativeMenu {
 public:
  MemoryMenu(MemoryBackend& backend, std::shared_ptr<MenuState> state)
      : backend_(backend), state_(std::move(state)) {}
  const std::shared_ptr<MenuState>& state() const { return state_; }

  // Refused when the item is already in any menu, tracked by its in_menu flag. The position may
  // equal the item count, which appends: with 2 items, positions 0 to 2 are accepted.
  Result<void> insert(NativeMenuItem& item, std::size_t position) override {
    if (backend_.fails("menu_insert")) return make_error("simulated failure: menu_insert");
    // The cast holds only for handles made by this backend's create_menu_item.
    auto& entry = static_cast<MemoryMenuItem&>(item).state();
    if (entry->in_menu) return make_error("a menu item belongs to one menu only");
    if (position > state_->items.size()) return make_error("the position lies beyond the menu's items");
    state_->items.insert(state_->items.begin() + static_cast<std::ptrdiff_t>(position), entry);
    entry->in_menu = true;
    return ok();
  }
  Result<void> remove(NativeMenuItem& item) override {
    if (backend_.fails("menu_remove")) return make_error("simulated failure: menu_remove");
    auto& entry = static_cast<MemoryMenuItem&>(item).state();
    // Matched by shared state, so an item from another menu is an error, and in_menu is cleared
    // only on success.
    auto it = std::find(state_->items.begin(), state_->items.end(), entry);
    if (it == state_->items.end()) return make_error("the menu item is not in this menu");
    state_->items.erase(it);
    entry->in_menu = false;
    return ok();
  }

 private:
  MemoryBackend& backend_;
  std::shared_ptr<MenuState> state_;
};

Result<void> MemoryMenuItem::set_submenu(NativeMenu& menu) {
  if (backend_.fails("set_submenu")) return make_error("simulated failure: set_submenu");
  if (state_->spec.kind != MenuItemKind::Submenu) return make_error("the menu item is not a submenu item");
  auto& entry = static_cast<MemoryMenu&>(menu).state();
  if (entry->in_item) return make_error("the menu already belongs to an item");
  entry->in_item = true;
  state_->submenu = entry;
  return ok();
}

// Carries no state; the tray's data stays in trays_ under its id, read back through tray().
class MemoryTray final : public NativeTray {};

// The item with the id in the menu or its submenus.
std::shared_ptr<MenuItemState> find_in(const MenuState& menu, const std::string& id) {
  // Depth-first: each item is tested before its submenu is searched, so the first match in menu
  // order wins, and separators never match.
  for (const auto& item : menu.items) {
    if (item->spec.kind != MenuItemKind::Separator && item->spec.id == id) return item;
    if (item->submenu) {
      if (auto found = find_in(*item->submenu, id)) return found;
    }
  }
  return nullptr;
}

// The same depth-first search over menu-bar entries; the returned pointer into the vector holds
// only while the bar is not resized.
MenuBarItem* find_in_bar(std::vector<MenuBarItem>& bar, const std::string& id) {
  for (auto& entry : bar) {
    if (entry.spec.kind != MenuItemKind::Separator && entry.spec.id == id) return &entry;
    if (auto* found = find_in_bar(entry.children, id)) return found;
  }
  return nullptr;
}

}  // namespace

Result<std::unique_ptr<NativeMenuItem>> MemoryBackend::create_menu_item(const MenuItemSpec& spec) {
  // A failure can be set for all items or for one id: "create_menu_item:quit" fails only the item
  // with id quit.
  if (fails("create_menu_item") || fails("create_menu_item:" + spec.id)) {
    return make_error("simulated failure: create_menu_item");
  }
  auto state = std::make_shared<MenuItemState>();
  state->spec = spec;
  // Kept apart from spec: set_checked and choices change this field, while spec.checked keeps the
  // starting value.
  state->checked = spec.checked;
  {
    std::lock_guard lock(mutex_);
    // Held weakly (choose_menu_item locks each entry), so this list does not keep the item alive.
    menu_items_.push_back(state);
  }
  return std::unique_ptr<NativeMenuItem>(std::make_unique<MemoryMenuItem>(*this, state));
}

Result<std::unique_ptr<NativeMenu>> MemoryBackend::create_menu(const std::vector<NativeMenuItem*>& items) {
  if (fails("create_menu")) return make_error("simulated failure: create_menu");
  auto state = std::make_shared<MenuState>();
  for (auto* item : items) {
    auto& entry = static_cast<MemoryMenuItem*>(item)->state();
    // Every item is checked before any in_menu flag is set, so a refused call leaves all items
    // free for another menu.
    if (entry->in_menu) return make_error("a menu item belongs to one menu only");
    state->items.push_back(entry);
  }
  for (auto& entry : state->items) entry->in_menu = true;
  return std::unique_ptr<NativeMenu>(std::make_unique<MemoryMenu>(*this, state));
}

Result<void> MemoryBackend::popup_menu(NativeMenu& menu, NativeWindow& window, std::function<void()> closed) {
  (void)window;
  if (fails("popup_menu")) return make_error("simulated failure: popup_menu");
  auto popup = std::make_shared<PopupState>();
  popup->menu = static_cast<MemoryMenu&>(menu).state();
  popup->closed = std::move(closed);
  std::lock_guard lock(mutex_);
  // Only recorded: the popup stays open until close_popup takes it, and this call returns at once.
  popups_.push_back(popup);
  return ok();
}

Result<std::unique_ptr<NativeTray>> MemoryBackend::create_tray(const TraySpec& spec, NativeMenu* menu) {
  if (fails("create_tray")) return make_error("simulated failure: create_tray");
  auto state = std::make_shared<TrayState>();
  state->spec = spec;
  if (menu) state->menu = static_cast<MemoryMenu*>(menu)->state();
  std::lock_guard lock(mutex_);
  // A tray with an id already in use replaces the earlier one.
  trays_[spec.id] = state;
  return std::unique_ptr<NativeTray>(std::make_unique<MemoryTray>());
}

Result<void> MemoryBackend::register_shortcut(const Shortcut& shortcut, std::function<void(ShortcutState)> handler) {
  std::lock_guard lock(mutex_);
  // Shortcuts passed to take_shortcut count as held elsewhere and are refused first; a shortcut
  // registered here already is refused next, so each shortcut has at most one handler.
  for (const auto& taken : taken_shortcuts_) {
    if (taken == shortcut) return make_error(shortcut.text() + " is already taken");
  }
  for (const auto& entry : shortcuts_) {
    if (entry.first == shortcut) return make_error(shortcut.text() + " is already registered");
  }
  shortcuts_.emplace_back(shortcut, std::move(handler));
  return ok();
}

bool MemoryBackend::choose_menu_item(const std::string& id) {
  std::shared_ptr<MenuItemState> found;
  {
    std::lock_guard lock(mutex_);
    // All live items are scanned and the last match wins; the host is called only after the lock
    // is released.
    for (auto& weak : menu_items_) {
      if (auto item = weak.lock(); item && item->spec.kind != MenuItemKind::Separator && item->spec.id == id) {
        found = item;
      }
    }
  }
  if (!found) return false;
  // A submenu item reports nothing and returns false; a check item flips before the host hears of
  // it, so the host reads the new state.
  if (found->spec.kind == MenuItemKind::Submenu) return false;
  if (found->spec.kind == MenuItemKind::Check) found->checked = !found->checked;
  if (found->native) {
    host_->on_menu_item_chosen(*found->native, id);
  } else {
    host_->on_menu_event(id);
  }
  return true;
}

// The host sees the key before the page; when it leaves it unhandled and the page does not cancel,
// it sees it again after the page.
bool MemoryBackend::press_key(const std::string& label, const Shortcut& key, bool page_cancels) {
  if (host_->on_key_press(label, key, KeyPhase::BeforePage)) return true;
  if (page_cancels) return false;
  return host_->on_key_press(label, key, KeyPhase::AfterPage);
}

bool MemoryBackend::choose_bar_item(const std::string& label, const std::string& id) {
  auto state = window(label);
  // Fails when the window is unknown or has no menu bar or no chosen callback.
  if (!state || !state->menu_bar || !state->bar_chosen) return false;
  auto* entry = find_in_bar(*state->menu_bar, id);
  if (!entry || !entry->spec.enabled || entry->spec.kind == MenuItemKind::Submenu) return false;
  // Copied so the call runs on its own callback object, whatever happens to state->bar_chosen
  // meanwhile.
  auto chosen = state->bar_chosen;
  // Here the check state lives in the bar entry's spec itself, flipped before the callback hears
  // the id.
  if (entry->spec.kind == MenuItemKind::Check) entry->spec.checked = !entry->spec.checked;
  chosen(id);
  return true;
}

std::shared_ptr<TrayState> MemoryBackend::tray(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<PopupState>> MemoryBackend::open_popups() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers read it without the lock.
  return popups_;
}

bool MemoryBackend::close_popup(const std::optional<std::string>& chosen) {
  std::shared_ptr<PopupState> popup;
  {
    std::lock_guard lock(mutex_);
    // Popups close in the order they opened: the oldest is taken off under the lock, and the
    // choice is handled after the lock is released.
    if (popups_.empty()) return false;
    popup = popups_.front();
    popups_.erase(popups_.begin());
  }
  // With no choice, or a choice naming no item, a disabled item or a submenu item, the popup just
  // closes.
  if (chosen) {
    auto item = find_in(*popup->menu, *chosen);
    // A disabled item cannot be chosen, nor can a submenu item.
    if (item && item->spec.enabled && item->spec.kind != MenuItemKind::Submenu) {
      if (item->spec.kind == MenuItemKind::Check) item->checked = !item->checked;
      if (item->native) {
        host_->on_menu_item_chosen(*item->native, *chosen);
      } else {
        host_->on_menu_event(*chosen);
      }
    }
  }
  // Runs last, after any menu event, so a waiter learns of the close only once the choice is
  // delivered.
  if (popup->closed) popup->closed();
  return true;
}

bool MemoryBackend::press_shortcut(const Shortcut& shortcut, ShortcutState state) {
  std::function<void(ShortcutState)> handler;
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : shortcuts_) {
      // The handler is copied out under the lock and run after it is released.
      if (entry.first == shortcut) handler = entry.second;
    }
  }
  if (!handler) return false;
  handler(state);
  return true;
}

void MemoryBackend::take_shortcut(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  // Taking the same shortcut twice just adds a second entry.
  taken_shortcuts_.push_back(shortcut);
}

}  // namespace platform::memory
