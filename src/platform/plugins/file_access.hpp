// The file-access plug-in: registered with its defaults; it offers nothing
// the shell calls.
#pragma once

#include "platform/core/app.hpp"

namespace platform::plugins {

struct FileAccessSettings {};

class FileAccess {
 public:
  explicit FileAccess(FileAccessSettings settings) : settings_(settings) {}
  const FileAccessSettings& settings() const { return settings_; }

 private:
  FileAccessSettings settings_;
};

class FileAccessPlugin final : public Plugin {
 public:
  explicit FileAccessPlugin(FileAccessSettings settings = {}) : settings_(settings) {}
  std::string_view name() const override { return "fs"; }
  void initialize(const AppHandle& app) override { (void)app.manage(std::make_shared<FileAccess>(settings_)); }

 private:
  FileAccessSettings settings_;
};

}  // namespace platform::plugins
