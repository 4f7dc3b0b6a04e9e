/*
 * Builds the public menu and menu-item objects. Each native object is created on the main thread
 * through main_thread_call and wrapped by owned_on_main, whose deleter makes sure it is also
 * destroyed there. Reading and changing an item's check state also run on the main thread, with
 * the native handle captured by value. open_popup_menu shows a menu over a window; called from
 * another thread, it waits until the menu has closed.
 */
#include "platform/menus/menu.hpp"

#include "platform/core/app_core.hpp"


namespace platform {
namespace {

template <class T>
MainThreadPtr<T> owned_on_main(const AppHandle& app, std::unique_ptr<T> native) {
  std::weak_ptr<AppCore> weak = app.core_ptr();
  // The deleter takes the object into `owned` at once, so every early return destroys it right
  // there.
  return MainThreadPtr<T>(native.release(), [weak](T* object) {
    std::unique_ptr<T> owned(object);
    auto core = weak.lock();
    // Without the application (its core is going, on the main thread) or on
    // the main thread itself, it goes here.
    if (!core || core->on_main()) return;
    // Let go on another thread: the main thread destroys it. Once the loop
    // has ended nothing may touch it; it is left to the end of the process.
    auto shared = std::make_shared<std::unique_ptr<T>>(std::move(owned));
    if (!core->post([shared] { shared->reset(); })) (void)shared->release();
  });
}

Result<MenuItem> make_item(const AppHandle& app, MenuItemSpec spec) {
  auto core = app.core_ptr();
  // The backend is touched only on the main thread; main_thread_call carries the made handle or
  // its error back to the calling thread.
  auto native = core->main_thread_call<MainThreadPtr<NativeMenuItem>>(
      [core, app, spec]() -> Result<MainThreadPtr<NativeMenuItem>> {
        auto made = core->backend->create_menu_item(spec);
        if (!made) return made.error();
        return owned_on_main(app, std::move(made.value()));
      });
  if (!native) return native.error();
  return MenuItem(app, std::move(spec), std::move(native.value()));
}

Error not_a_check_item() { return make_error("the menu item is not a check item"); }

}  // namespace

MainThreadPtr<NativeMenuItem> main_thread_owned(const AppHandle& app, std::unique_ptr<NativeMenuItem> native) {
  return owned_on_main(app, std::move(native));
}
MainThreadPtr<NativeMenu> main_thread_owned(const AppHandle& app, std::unique_ptr<NativeMenu> native) {
  return owned_on_main(app, std::move(native));
}

Result<MenuItem> new_menu_item(const AppHandle& app, std::string id, std::string label, bool enabled) {
  // Spec fields in order: kind, id, label, enabled, checked; a plain item always starts unchecked.
  return make_item(app, MenuItemSpec{MenuItemKind::Item, std::move(id), std::move(label), enabled, false});
}

Result<MenuItem> new_check_menu_item(const AppHandle& app, std::string id, std::string label, bool enabled,
                                     bool checked) {
  return make_item(app, MenuItemSpec{MenuItemKind::Check, std::move(id), std::move(label), enabled, checked});
}

Result<MenuItem> new_menu_separator(const AppHandle& app) {
  // A separator gets an empty id and label and is marked enabled.
  return make_item(app, MenuItemSpec{MenuItemKind::Separator, "", "", true, false});
}

Result<Menu> new_menu(const AppHandle& app, const std::vector<MenuItem>& items) {
  auto core = app.core_ptr();
  auto native = core->main_thread_call<MainThreadPtr<NativeMenu>>([core, app, items]() -> Result<MainThreadPtr<NativeMenu>> {
    std::vector<NativeMenuItem*> natives;
    natives.reserve(items.size());
    // Only raw pointers go to the backend; ownership stays with the MenuItem objects in the
    // lambda's own copy of `items`, and Menu keeps `items` as well.
    for (const auto& item : items) natives.push_back(item.native().get());
    auto made = core->backend->create_menu(natives);
    if (!made) return made.error();
    return owned_on_main(app, std::move(made.value()));
  });
  if (!native) return native.error();
  return Menu(items, std::move(native.value()));
}

Result<bool> MenuItem::is_checked() const {
  // The kind is checked on the calling thread from the item's copy of its spec, before any hop; a
  // core that is gone answers loop_closed_error.
  if (spec_.kind != MenuItemKind::Check) return not_a_check_item();
  auto core = core_.lock();
  if (!core) return loop_closed_error();
  // The lambda holds its own copy of the handle, as open_popup_menu does for the menu.
  auto native = native_;
  return core->main_thread_call<bool>([native] { return native->checked(); });
}

Result<void> MenuItem::set_checked(bool checked) const {
  if (spec_.kind != MenuItemKind::Check) return not_a_check_item();
  auto core = core_.lock();
  if (!core) return loop_closed_error();
  auto native = native_;
  return core->main_thread_call<void>([native, checked] { return native->set_checked(checked); });
}

Task<Result<void>> open_popup_menu(Window window, Menu menu) {
  auto core = window.app().core_ptr();
  const std::string label = window.label();
  // The menu stays alive while it is up, whatever the caller does meanwhile.
  auto native = menu.native();
  if (core->on_main()) {
    auto record = core->find(label);
    if (!record || !record->native) co_return window_not_found_error();
    // On the main thread the popup is only started: with an empty close callback the task
    // completes as soon as the menu is shown, not when it closes. The callback's capture of
    // `native` keeps the menu alive while it is up.
    co_return core->backend->popup_menu(*native, *record->native, [native] {});
  }
  std::function<void(Answer<Result<void>>)> pop_up = [core, label, native](Answer<Result<void>> answer) {
    auto record = core->find(label);
    if (!record || !record->native) return answer(window_not_found_error());
    // Off the main thread, `answer` fires from the close callback, so the awaiting task resumes
    // only after the menu has closed; a failed popup answers with its error instead.
    auto shown = core->backend->popup_menu(*native, *record->native, [native, answer] { answer(ok()); });
    if (!shown) answer(shown.error());
  };
  Result<void> closed = co_await core->main_thread_answer<void>(std::move(pop_up));
  co_return closed;
}

}  // namespace platform
