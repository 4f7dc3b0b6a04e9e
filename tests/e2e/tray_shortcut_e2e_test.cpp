// The real program's tray and focus shortcut under a virtual display. The
// test is the notification area: a StatusNotifierWatcher of its own on the
// private session bus (tests/run-gui), with which the program's tray item
// registers; the item's properties and its dbusmenu layout are read back
// and its entries activated over D-Bus, as a desktop's tray would. The
// shortcut is typed with xdotool; another program's hold on it is an X key
// grab of the test's own.
#include "support/e2e_program.hpp"
#include "support/e2e_standin.hpp"
#include "support/e2e_windows.hpp"
#include "support/gui_loop.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace test::e2e;
using namespace std::chrono_literals;
using test::gui::wait_until;

const std::string PAGES = std::string(KELVARA_SOURCE_DIR) + "/tests/standin/pages/tray";
const std::string TITLE = "Kelvara E-Invoice";
// The main window is told apart from the splash and other windows by its title together with this
// exact size, as wait_for_main matches on both.
constexpr int MAIN_WIDTH = 1440, MAIN_HEIGHT = 900;

// Introspection data for the watcher side of the tray protocol; only interfaces[0] is registered
// below, so this node must keep the watcher interface as its first and only interface.
const char* const WATCHER_XML = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// The notification area's side: items register here with their bus name
// and object path.
class Watcher {
 public:
  // Connects to the session bus, exports the watcher object, then asks for the well-known name,
  // and returns only once on_acquired has reported the name owned. A Program started after
  // construction therefore finds a watcher already on the bus.
  Watcher() {
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) throw std::runtime_error(std::string("no session bus: ") + error->message);
    info_ = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
    // Static because the registration keeps this pointer for as long as the object is exported;
    // the null set_property slot fits the interface, whose properties are all read-only.
    static const GDBusInterfaceVTable vtable = {&Watcher::on_call, &Watcher::on_property, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this,
                                                nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          &Watcher::on_acquired, nullptr, this, nullptr);
    // wait_until runs the test's loop, which is what lets on_acquired fire; after 10 s without it
    // the constructor throws.
    if (!wait_until([&] { return owned_; }, 10s)) throw std::runtime_error("watcher name not acquired");
  }
  // Undoes the constructor: the name is given up and the object unexported before the connection
  // is released.
  ~Watcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(bus_, object_);
    g_dbus_node_info_unref(info_);
    g_object_unref(bus_);
  }

  GDBusConnection* bus() const { return bus_; }
  // The first item's bus name and object path (its service is a path, or a
  // bus name whose item is at the usual path).
  std::pair<std::string, std::string> first_item() const {
    // Precondition: at least one registration, which every caller waits for first. A service
    // beginning with "/" is an object path on the sender's connection; any other service (a bus
    // name) leaves the item at /StatusNotifierItem.
    const auto& [name, service] = items_.front();
    return {name, service.starts_with("/") ? service : "/StatusNotifierItem"};
  }
  // Each registration: the sender's bus name and the service it gave.
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

 private:
  static void on_acquired(GDBusConnection*, const gchar*, gpointer self) { static_cast<Watcher*>(self)->owned_ = true; }
  // Records only RegisterStatusNotifierItem; RegisterStatusNotifierHost and any other method get
  // an empty reply and change nothing.
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* watcher = static_cast<Watcher*>(self);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      // "(&s)" borrows the string from parameters; emplace_back copies it into a std::string
      // before parameters goes away.
      g_variant_get(parameters, "(&s)", &service);
      watcher->items_.emplace_back(sender, service);
    }
    // A null value replies with an empty tuple, which matches both methods, as neither has out
    // arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  // Always reports a host as registered and protocol version 0; RegisteredStatusNotifierItems
  // always reads as an empty list, whatever has registered.
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError**, gpointer) {
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  // Registration and name-ownership ids, kept only so the destructor can undo them.
  guint object_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
  // One pair per registration call in order of arrival, duplicates kept: the sender's unique bus
  // name, then the service string as given.
  std::vector<std::pair<std::string, std::string>> items_;
};

// A D-Bus call on the test's own loop; the reply, or null on error. The
// call's timeout guards against a hang, with room for a loaded machine; the
// loop runs until the reply or that timeout has come, so the pending state
// on the stack outlives the call.
GVariant* call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, std::string* why = nullptr) {
  GVariant* reply = nullptr;
  bool done = false;
  std::string error;
  // The callback reaches the caller's locals through these pointers, which is why the caller's
  // frame must last until done is set.
  struct Pending {
    GVariant** reply;
    bool* done;
    std::string* error;
  } pending{&reply, &done, &error};
  // parameters is a floating variant that the call takes over; a null reply type accepts any
  // reply, and 30000 is the call's timeout in milliseconds.
  g_dbus_connection_call(
      bus, name.c_str(), path.c_str(), interface, method, parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        GError* failure = nullptr;
        *p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
        // On failure the reply stays null and only the error message is kept.
        if (failure != nullptr) {
          *p->error = failure->message;
          g_error_free(failure);
        }
        *p->done = true;
      },
      &pending);
  // 40 s is longer than the call's 30 s timeout, so by the time this returns, the callback has
  // normally run, with the reply or with the timeout error.
  wait_until([&] { return done; }, 40s);
  // why is left empty after a successful call, holds the error text after a failed one, and reads
  // "no answer" if the callback never ran.
  if (why != nullptr) *why = done ? error : "no answer";
  return reply;
}

// Reads one org.kde.StatusNotifierItem property with Properties.Get. Failures come back as "<no
// reply>" or "<not a string>", so an EXPECT_EQ shows a readable value instead of crashing.
std::string string_property(GDBusConnection* bus, const std::string& name, const std::string& path,
                            const char* property) {
  GVariant* reply = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", property));
  if (!reply) return "<no reply>";
  GVariant* value = nullptr;
  // The reply is a tuple holding one variant; unpacking it gives a new reference to the inner
  // value, released below.
  g_variant_get(reply, "(v)", &value);
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "<not a string>";
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

struct MenuEntry {
  // The dbusmenu item id that Event calls must name.
  int id = 0;
  // A disabled item also gets " (disabled)" after its label, before any check mark.
  std::string text;  // "label", "---" for a separator, with " [x]" / " [ ]" for a check item
};

// The menu's top level as the dbusmenu layout gives it.
std::vector<MenuEntry> menu_layout(GDBusConnection* bus, const std::string& name, const std::string& path) {
  std::vector<MenuEntry> entries;
  const gchar* no_properties[] = {nullptr};
  // Asks for the whole tree from the root item (parent 0, depth -1) with an empty property list,
  // which asks for every property. The reply's child 1 is the root, and the root's child 2 holds
  // its children.
  GVariant* reply = call(bus, name, path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, -1, no_properties));
  if (!reply) return entries;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Each child is a variant wrapping an (id, properties, children) tuple.
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* properties = nullptr;
    // @av with a null target skips the grandchildren, so only the top level is read.
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
    GVariantDict dict;
    g_variant_dict_init(&dict, properties);
    const gchar* type = nullptr;
    const gchar* label = nullptr;
    const gchar* toggle = nullptr;
    gint32 state = 0;
    // Defaults used when a property is absent: visible and enabled.
    gboolean visible = TRUE, enabled = TRUE;
    g_variant_dict_lookup(&dict, "visible", "b", &visible);
    // A separator reads "---" whatever label it carries.
    if (g_variant_dict_lookup(&dict, "type", "&s", &type) && g_strcmp0(type, "separator") == 0) {
      entry.text = "---";
    } else {
      g_variant_dict_lookup(&dict, "label", "&s", &label);
      g_variant_dict_lookup(&dict, "enabled", "b", &enabled);
      entry.text = label ? label : "";
      if (!enabled) entry.text += " (disabled)";
      if (g_variant_dict_lookup(&dict, "toggle-type", "&s", &toggle) && g_strcmp0(toggle, "checkmark") == 0) {
        g_variant_dict_lookup(&dict, "toggle-state", "i", &state);
        // toggle-state 1 is ticked; any other value, or none, reads " [ ]".
        entry.text += state == 1 ? " [x]" : " [ ]";
      }
    }
    // Hidden entries are dropped, so the indices the tests use count visible entries only.
    if (visible) entries.push_back(entry);
    g_variant_dict_clear(&dict);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

std::vector<std::string> texts(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.text);
  return out;
}

// An X connection of the test's own.
class XConnection {
 public:
  // A null name opens the display named by the environment, the test's virtual display.
  XConnection() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no display");
  }
  ~XConnection() { XCloseDisplay(display_); }
  Display* get() const { return display_; }

  // Holds Ctrl+Shift+B as another program would.
  void grab_focus_shortcut() {
    const KeyCode b = XKeysymToKeycode(display_, XK_b);
    // The grab is for exactly Ctrl+Shift on the root window; a combination with other modifiers,
    // such as NumLock, would not match it.
    XGrabKey(display_, b, ControlMask | ShiftMask, DefaultRootWindow(display_), True, GrabModeAsync, GrabModeAsync);
    // Flushes and waits, so the grab is in place on the server before the program starts and tries
    // the same key.
    XSync(display_, False);
  }

  // Whether the keyboard focus is on the window or inside it.
  bool focus_within(unsigned long window) {
    // Climbs from the focused window through its parents until it meets the given window. The root
    // window is never compared.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    // None (0) and PointerRoot are focus states, not windows, so neither can lie inside the
    // window.
    while (focus != 0 && focus != PointerRoot) {
      if (focus == window) return true;
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      // Reaching a direct child of the root without meeting the window means the focus is
      // elsewhere.
      if (parent == root) return false;
      focus = parent;
    }
    return false;
  }

 private:
  Display* display_;
};

class TrayTest : public ::testing::Test {
 protected:
  TrayTest() {
    waiter.watch_file(home.log_file());
    waiter.watch_file(autostart_dir() / "x");
  }

  std::filesystem::path autostart_dir() const { return home.root() / "config" / "autostart"; }

  // The main window of the program, once it is mapped; none when the program ends first.
  std::optional<unsigned long> wait_for_main(Program& program, std::size_t from = 0) {
    std::optional<std::size_t> found;
    wait_until([&] {
      windows.refresh();
      found = windows.find(
          [&](const WindowEvent& e) {
            return e.kind == WindowEvent::Kind::Mapped && e.pid == program.pid() && e.title == TITLE &&
                   e.width == MAIN_WIDTH && e.height == MAIN_HEIGHT;
          },
          from);
      return found || program.ended();
    });
    if (!found) return std::nullopt;
    return windows.events()[*found].window;
  }

  // Re-reads the window events until the window's viewable state equals the wanted one, giving up
  // after 20 s.
  bool wait_viewable(unsigned long window, bool viewable) {
    return wait_until([&] {
      windows.refresh();
      return windows.viewable(window) == viewable;
    }, 20s);
  }

  Standin standin{StandinOptions{PAGES}};
  ProgramHome home;
  WindowWatch windows;
  Waiter waiter;
};

TEST_F(TrayTest, TheTrayItemShowsItsMenuAndItsEntriesActOnTheMainWindowAndTheLoginEntry) {
  // Created before the program, so the watcher is already on the bus when the tray item looks for
  // it.
  Watcher watcher;
  Program program(KELVARA_PROGRAM, home);
  const auto main = wait_for_main(program);
  ASSERT_TRUE(main) << program.standard_error();
  ASSERT_TRUE(wait_until([&] { return !watcher.items().empty(); }, 30s)) << "the tray item never registered";
  const auto [name, path] = watcher.first_item();

  EXPECT_EQ(string_property(watcher.bus(), name, path, "Id"), "qv_tray");
  EXPECT_EQ(string_property(watcher.bus(), name, path, "Title"), "Kelvara E-Invoice");
  const std::string icon = string_property(watcher.bus(), name, path, "IconName");
  const std::string icon_dir = string_property(watcher.bus(), name, path, "IconThemePath");
  // The icon must exist as IconName plus ".png" inside IconThemePath.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(icon_dir) / (icon + ".png")))
      << icon_dir << " / " << icon;
  // Exactly 0700: owner read, write and search, nothing for group or others.
  EXPECT_EQ(std::filesystem::status(icon_dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  const std::string menu = string_property(watcher.bus(), name, path, "Menu");
  ASSERT_TRUE(menu.starts_with("/")) << menu;

  // The Menu property is the dbusmenu object path on the same bus name as the item.
  auto entries = menu_layout(watcher.bus(), name, menu);
  EXPECT_EQ(texts(entries), (std::vector<std::string>{"Show Kelvara E-Invoice", "Hide", "---", "Launch at Login [ ]",
                                                      "---", "Quit"}));
  // click indexes this layout: 0 Show, 1 Hide, 3 Launch at Login, 5 Quit.
  ASSERT_EQ(entries.size(), 6u);
  // Sends a dbusmenu "clicked" event with int32 0 as data and timestamp 0. The reply only
  // acknowledges delivery, so every effect is awaited separately.
  auto click = [&](std::size_t index) {
    std::string why;
    GVariant* reply = call(watcher.bus(), name, menu, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", entries[index].id, "clicked", g_variant_new_int32(0), 0u), &why);
    ASSERT_TRUE(reply) << why;
    g_variant_unref(reply);
  };

  click(1);  // Hide
  EXPECT_TRUE(wait_viewable(*main, false)) << "Hide left the main window on screen";
  click(0);  // Show
  EXPECT_TRUE(wait_viewable(*main, true)) << "Show did not bring the main window back";

  const auto entry_file = autostart_dir() / "Kelvara-UAE-FTA-e-invoicing.desktop";
  // The first click ticks the entry and writes the login entry file; the second click below
  // unticks it and removes the file.
  click(3);  // Launch at Login
  EXPECT_TRUE(waiter.until([&] { return std::filesystem::exists(entry_file); }, {}, 20s));
  EXPECT_TRUE(wait_until([&] { return texts(menu_layout(watcher.bus(), name, menu))[3] == "Launch at Login [x]"; }, 20s));
  // The Exec line must quote the program's canonical path and end the line there.
  const std::string exec = "Exec=\"" + std::filesystem::canonical(KELVARA_PROGRAM).string() + "\"\n";
  EXPECT_NE(read_text(entry_file).find(exec), std::string::npos) << read_text(entry_file);
  click(3);
  EXPECT_TRUE(waiter.until([&] { return !std::filesystem::exists(entry_file); }, {}, 20s));

  click(5);  // Quit
  // Quit must end the program with exit code 0.
  ASSERT_TRUE(waiter.until([&] { return program.ended(); }, {program.exit_fd()}, 30s));
  EXPECT_EQ(program.exit_code(), 0);
}

TEST_F(TrayTest, LaunchAtLoginStartsTickedWhenTheLoginEntryIsThere) {
  std::filesystem::create_directories(autostart_dir());
  {
    // A bare entry file is enough: the tick follows from the file being there, not from what it
    // contains.
    std::ofstream(autostart_dir() / "Kelvara-UAE-FTA-e-invoicing.desktop") << "[Desktop Entry]\nType=Application\n";
  }
  Watcher watcher;
  Program program(KELVARA_PROGRAM, home);
  // Fails at once, with standard error shown, if the program exits before its item registers.
  ASSERT_TRUE(wait_until([&] { return !watcher.items().empty() || program.ended(); }, 30s) && !program.ended())
      << program.standard_error();
  const auto [name, path] = watcher.first_item();
  const std::string menu = string_property(watcher.bus(), name, path, "Menu");
  std::vector<std::string> seen;
  EXPECT_TRUE(wait_until([&] {
    seen = texts(menu_layout(watcher.bus(), name, menu));
    return seen.size() == 6 && seen[3] == "Launch at Login [x]";
  }, 20s)) << (seen.size() > 3 ? seen[3] : "no layout");
}

TEST_F(TrayTest, CtrlShiftBShowsAndFocusesTheHiddenMainWindow) {
  Watcher watcher;
  XConnection x;
  Program program(KELVARA_PROGRAM, home);
  const auto main = wait_for_main(program);
  ASSERT_TRUE(main) << program.standard_error();
  ASSERT_TRUE(wait_until([&] { return !watcher.items().empty(); }, 30s));
  const auto [name, path] = watcher.first_item();
  const std::string menu = string_property(watcher.bus(), name, path, "Menu");
  auto entries = menu_layout(watcher.bus(), name, menu);
  ASSERT_EQ(entries.size(), 6u);
  std::string why;
  // Hides the main window through the tray's Hide entry, so that only the shortcut can bring it
  // back.
  GVariant* reply = call(watcher.bus(), name, menu, "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", entries[1].id, "clicked", g_variant_new_int32(0), 0u), &why);
  ASSERT_TRUE(reply) << why;
  g_variant_unref(reply);
  ASSERT_TRUE(wait_viewable(*main, false));

  ASSERT_EQ(std::system("xdotool key ctrl+shift+b"), 0);
  EXPECT_TRUE(wait_viewable(*main, true)) << "the shortcut did not show the main window; standard error:\n"
                                          << program.standard_error();
  EXPECT_TRUE(wait_until([&] { return x.focus_within(*main); }, 20s)) << "the main window did not get the focus";
  // The shortcut worked, so registering it must not have been reported as failed.
  EXPECT_EQ(program.standard_error().find("global shortcut register failed"), std::string::npos);
}

TEST_F(TrayTest, AShortcutHeldByAnotherProgramGivesOneStandardErrorLineAndANormalStart) {
  XConnection x;
  // Taken before the program starts, so the program's own registration of the shortcut fails.
  x.grab_focus_shortcut();
  Program program(KELVARA_PROGRAM, home);
  ASSERT_TRUE(wait_for_main(program)) << program.standard_error();
  const std::string errors = program.standard_error();
  const std::string line =
      "[kelvara-einvoice] global shortcut register failed: Ctrl+Shift+B could not be registered: another program "
      "may hold it\n";
  EXPECT_NE(errors.find(line), std::string::npos) << errors;
  // The first and last occurrences coincide; together with the check above, the line appears
  // exactly once.
  EXPECT_EQ(errors.find("global shortcut register failed"), errors.rfind("global shortcut register failed"));
  // The failure goes only to standard error; the log file must not mention the shortcut at all.
  for (const auto& logged : read_lines(home.log_file())) {
    EXPECT_EQ(logged.find("global shortcut"), std::string::npos) << logged;
  }
}

}  // namespace
