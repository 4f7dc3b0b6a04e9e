// Files dragged from another window onto a web view, with the pointer driven
// through the X server (xdotool): the host hears the drag's phases with the
// files' local paths, and the page never navigates to a dropped file.
#include "platform/gtk/file_drop.hpp"
#include "platform/gtk/gtk_backend.hpp"
#include "support/gui_drag_source.hpp"
#include "support/gui_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using platform::DragDropPhase;
using test::gui::begin_drag;
using test::gui::drag_onto;
using test::gui::DragSource;
using test::gui::pointer;
using test::gui::release;
using test::gui::wait_until;

namespace {

// Records what the backend reports: each drag event with the label of its window, in arrival
// order, and the URL of each page load that started. The other callbacks refuse or do nothing: IPC
// is answered with a failure, new windows are denied, closing is allowed and asset requests get an
// empty response.
class DropHost final : public platform::BackendHost {
 public:
  // Several entries can share a phase, since a drag reports Over again as the pointer moves.
  std::vector<std::pair<std::string, platform::DragDrop>> drops;  // label, event
  // Only Started loads are kept, which is enough to see whether the page navigated anywhere.
  std::vector<std::string> loads;

  void on_ipc(const std::string&, platform::IpcMessage message) override { message.reply(false, "no"); }
  void on_page_load(const std::string&, platform::PageLoadKind kind, const std::string& url) override {
    if (kind == platform::PageLoadKind::Started) loads.push_back(url);
  }
  platform::NewWindowDecision on_new_window(const std::string&, const std::string&) override {
    return platform::NewWindowDecision::Deny;
  }
  bool on_close_requested(const std::string&) override { return true; }
  void on_destroyed(const std::string&) override {}
  void on_theme_changed(const std::string&, platform::Theme) override {}
  void on_drag_drop(const std::string& label, const platform::DragDrop& drop) override {
    drops.emplace_back(label, drop);
  }
  void on_menu_event(const std::string&) override {}
  void on_tray_event(const std::string&, const platform::TrayIconEvent&) override {}
  platform::AssetResponse on_asset_request(const std::string&) override { return {}; }

  // Collapses runs of the same phase, so Enter, Over, Over, Drop becomes Enter, Over, Drop. A
  // phase that comes back after another one is listed again.
  std::vector<DragDropPhase> phases() const {
    std::vector<DragDropPhase> out;
    for (const auto& [label, drop] : drops) {
      if (out.empty() || out.back() != drop.phase) out.push_back(drop.phase);
    }
    return out;
  }
};

class FileDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::BackendConfig config;
    config.asset_scheme = "kelvara-app";
    config.data_dir = (home_.path() / "webview").string();
    config.cache_dir = (home_.path() / "webview-cache").string();
    backend_.init(host_, config);
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "about:blank";
    spec.title = "drop target";
    spec.inner_size = {400, 300};
    auto made = backend_.create_window(spec);
    ASSERT_TRUE(made.ok()) << made.message();
    window_ = std::move(made.value());
    // The window's left edge is at x 300 with an inner width of 400, so the screen points the
    // tests drag to, x 450 and 460, fall inside it and x 60 falls outside it.
    ASSERT_TRUE(window_->set_outer_position({300, 0}).ok());
    ASSERT_TRUE(window_->show().ok());
    // is_visible returns a result, so ok() is checked before it is dereferenced.
    ASSERT_TRUE(wait_until([&] { return window_->is_visible().ok() && *window_->is_visible(); }));
    test::gui::drain();
  }

  // Waits until the host has heard the phase.
  bool heard(DragDropPhase phase) {
    // True as soon as any recorded event has the phase, not only the latest one. False if
    // wait_until gives up.
    return wait_until([&] {
      return std::any_of(host_.drops.begin(), host_.drops.end(), [&](const auto& d) { return d.second.phase == phase; });
    });
  }

  test::gui::TempHome home_;
  DropHost host_;
  platform::gtk::GtkBackend backend_;
  std::unique_ptr<platform::NativeWindow> window_;
};

TEST_F(FileDrop, DroppedFilesReachTheHostWithTheirPathsInOrderAndThePageStays) {
  // The https URI is not a local file, so only the two file URIs should come back as paths, in the
  // order they were offered.
  DragSource source({"file:///tmp/b%20invoice.pdf", "https://example.com/x", "file:///tmp/a.pdf"});
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(source.window) != FALSE; }));
  test::gui::drain();

  // Each pointer step is expected to return an empty string.
  ASSERT_EQ(begin_drag(source), "");
  ASSERT_EQ(drag_onto(source, {"450", "120"}), "");
  ASSERT_TRUE(heard(DragDropPhase::Enter)) << "the drag's entry did not reach the host";
  ASSERT_EQ(drag_onto(source, {"460", "130"}), "");
  ASSERT_TRUE(heard(DragDropPhase::Over)) << "the drag's moves did not reach the host";
  ASSERT_EQ(release(source), "");
  ASSERT_TRUE(heard(DragDropPhase::Drop)) << "no drop reached the host";

  // The last event heard must be the drop.
  const auto& [label, drop] = host_.drops.back();
  EXPECT_EQ(label, "main");
  // %20 is decoded to a space, the https entry is gone, and b still comes before a.
  EXPECT_EQ(drop.paths, (std::vector<std::string>{"/tmp/b invoice.pdf", "/tmp/a.pdf"}));
  const auto phases = host_.phases();
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), DragDropPhase::Enter);
  // The paths are known at Enter already, not only at the drop.
  EXPECT_EQ(host_.drops.front().second.paths, drop.paths);
  // A drop that ends the drag must not also be reported as a leave.
  EXPECT_EQ(std::count(phases.begin(), phases.end(), DragDropPhase::Leave), 0);
  // Give the web view every chance to navigate; it must not.
  test::gui::drain();
  // Checks every started load, including any that happened during the drain.
  for (const auto& url : host_.loads) EXPECT_FALSE(url.starts_with("file:")) << url;
}

TEST_F(FileDrop, ADragThatLeavesWithoutDroppingEndsWithLeave) {
  DragSource source({"file:///tmp/a.pdf"});
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(source.window) != FALSE; }));
  test::gui::drain();

  ASSERT_EQ(begin_drag(source), "");
  ASSERT_EQ(drag_onto(source, {"450", "120"}), "");
  ASSERT_TRUE(heard(DragDropPhase::Enter)) << "the drag's entry did not reach the host";
  // Moves the pointer to (60, 60), left of the window, while the button is still held.
  ASSERT_TRUE(pointer({"mousemove", "60", "60"}));
  ASSERT_TRUE(heard(DragDropPhase::Leave)) << "the drag did not end with leave";
  ASSERT_EQ(release(source), "");
  const auto phases = host_.phases();
  EXPECT_EQ(phases.front(), DragDropPhase::Enter);
  // Releasing outside the window must not count as a drop.
  EXPECT_EQ(std::count(phases.begin(), phases.end(), DragDropPhase::Drop), 0);
}

TEST(FilePaths, OnlyLocalFileUrisGivePaths) {
  EXPECT_EQ(platform::gtk::file_paths_of({"file:///tmp/a%20b.pdf", "https://x.test/a.pdf", "file://remote/x",
                                          "not a uri", "file:///tmp/%C3%A9.pdf", "file://localhost/tmp/c"}),
            (std::vector<std::string>{"/tmp/a b.pdf", "/tmp/é.pdf", "/tmp/c"}));
}

}  // namespace
