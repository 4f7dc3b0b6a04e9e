// Page menus on the in-memory backend: an application that records its menu
// events, windows "main" and "splash" on a local page, and the page's calls
// answered once the platform has settled.
#pragma once

#include "support/page_call.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test {

class PageMenuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = make_memory_app(minimal_context(), [this](platform::Builder& b) {
      b.on_menu_event([this](const platform::AppHandle&, const std::string& id) { events_.push_back(id); });
    });
    build("main");
    build("splash");
  }
  void build(const std::string& label, bool view_keys = true) {
    ASSERT_TRUE(platform::WindowBuilder(app_.handle(), label, platform::WebviewUrl::app("index.html"))
                    .view_keys(view_keys)
                    .build()
                    .ok());
    app_.settle();
  }
  // The answer of one call, once the platform has settled.
  std::string call(const std::string& command, const platform::json& args, const std::string& window = "main") {
    return settled_call(app_, window, command, args);
  }
  platform::json value(const std::string& command, const platform::json& args, const std::string& window = "main") {
    return settled_value(app_, window, command, args);
  }
  std::uint64_t make_menu(const platform::json& items, const std::string& window = "main") {
    const platform::json rid = value("menu:new", {{"items", items}}, window);
    EXPECT_TRUE(rid.is_number_unsigned()) << rid.dump();
    return rid.is_number_unsigned() ? rid.get<std::uint64_t>() : 0;
  }
  static platform::json item(const std::string& id, const std::string& text) { return {{"id", id}, {"text", text}}; }

  MemoryApp app_;
  std::vector<std::string> events_;
};

}  // namespace test
