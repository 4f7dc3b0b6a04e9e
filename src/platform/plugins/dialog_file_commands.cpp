// The file dialogs of the page API. Options, each optional:
//   "title": the dialog's title;
//   "defaultPath": where the dialog starts: a folder, or (save) a file name,
//     alone or in a folder;
//   "filters": [{"name": text, "extensions": ["pdf", …]}] ("*" for every file);
//   "multiple", "directory" (open only): several files, folders instead of files.
// Save answers the chosen path, open the chosen path (an array of them with
// "multiple"); both answer null when the user cancels. A location the
// chooser names that is no local path is answered as its URI.
#include "platform/core/app_core.hpp"
#include "platform/gate/page_args.hpp"
#include "platform/plugins/dialog.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace platform::plugins {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MAX_TITLE_BYTES = 1024;
constexpr std::size_t MAX_PATH_BYTES = 4096;
constexpr std::size_t MAX_FILTERS = 32;
constexpr std::size_t MAX_FILTER_NAME_BYTES = 256;
constexpr std::size_t MAX_EXTENSIONS = 32;
constexpr std::size_t MAX_EXTENSION_BYTES = 32;

// Letters, digits and "+-_." only, so that "*." and the extension is a plain
// name pattern; or "*" alone for every file.
bool valid_extension(const std::string& extension) {
  if (extension == "*") return true;
  if (extension.empty() || extension.size() > MAX_EXTENSION_BYTES) return false;
  return std::all_of(extension.begin(), extension.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '_' || c == '.';
  });
}

Result<std::vector<FileFilter>> read_filters(const CommandCall& call, const json& args) {
  std::vector<FileFilter> filters;
  const auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return filters;
  const auto invalid = [&](const std::string& reason) { return make_error(page_args::invalid(call, "filters", reason)); };
  if (!it->is_array()) return invalid("expected an array");
  if (it->size() > MAX_FILTERS) return invalid("more than " + std::to_string(MAX_FILTERS) + " filters");
  for (const auto& entry : *it) {
    if (!entry.is_object()) return invalid("expected objects with a name and extensions");
    auto name = page_args::optional_text(call, entry, "name", MAX_FILTER_NAME_BYTES);
    if (!name) return invalid("a filter's name must be a text of at most 256 bytes");
    const auto extensions = entry.find("extensions");
    if (extensions == entry.end() || !extensions->is_array() || extensions->empty() ||
        extensions->size() > MAX_EXTENSIONS) {
      return invalid("a filter needs 1 to " + std::to_string(MAX_EXTENSIONS) + " extensions");
    }
    FileFilter filter{name->value_or(""), {}};
    for (const auto& extension : *extensions) {
      if (!extension.is_string() || !valid_extension(extension.get<std::string>())) {
        return invalid("an extension is letters, digits and + - _ . (without the leading dot), or *");
      }
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

struct StartingPoint {
  std::optional<std::string> folder;
  std::optional<std::string> name;
};

// Where the dialog starts. Only an absolute path names a folder; a relative
// one gives (to a save dialog) just its file name.
StartingPoint starting_point(const std::string& text, bool with_name) {
  StartingPoint start;
  if (text.empty()) return start;
  const fs::path path(text);
  std::error_code ec;
  if (path.is_absolute() && (text.back() == '/' || fs::is_directory(path, ec))) {
    start.folder = text;
    return start;
  }
  if (path.is_absolute() && path.has_parent_path()) start.folder = path.parent_path().string();
  if (with_name && path.has_filename()) start.name = path.filename().string();
  return start;
}

struct CommonOptions {
  std::optional<std::string> title;
  StartingPoint start;
  std::vector<FileFilter> filters;
};

Result<CommonOptions> read_common(const CommandCall& call, const json& args, bool with_name) {
  CommonOptions options;
  auto title = page_args::optional_text(call, args, "title", MAX_TITLE_BYTES);
  if (!title) return title.error();
  options.title = std::move(*title);
  auto path = page_args::optional_text(call, args, "defaultPath", MAX_PATH_BYTES);
  if (!path) return path.error();
  if (*path) options.start = starting_point(**path, with_name);
  auto filters = read_filters(call, args);
  if (!filters) return filters.error();
  options.filters = std::move(*filters);
  return options;
}

void save_command(const AppHandle& app, CommandCall& call, const Admission&) {
  auto args = page_args::object_of(call);
  if (!args) return call.responder.reject(args.message());
  auto options = read_common(call, **args, true);
  if (!options) return call.responder.reject(options.message());
  SaveDialogSpec spec;
  spec.title = std::move(options->title);
  spec.folder = std::move(options->start.folder);
  spec.default_name = std::move(options->start.name);
  spec.filters = std::move(options->filters);
  spec.parent = call.window;
  Responder responder = call.responder;
  app.core().backend->save_dialog(spec, [responder](std::optional<SaveLocation> chosen) {
    responder.resolve(chosen ? json(chosen->value) : json(nullptr));
  });
}

void open_command(const AppHandle& app, CommandCall& call, const Admission&) {
  auto args = page_args::object_of(call);
  if (!args) return call.responder.reject(args.message());
  auto options = read_common(call, **args, false);
  if (!options) return call.responder.reject(options.message());
  auto multiple = page_args::optional_flag(call, **args, "multiple", false);
  if (!multiple) return call.responder.reject(multiple.message());
  auto directory = page_args::optional_flag(call, **args, "directory", false);
  if (!directory) return call.responder.reject(directory.message());
  OpenDialogSpec spec;
  spec.title = std::move(options->title);
  spec.folder = std::move(options->start.folder);
  spec.filters = std::move(options->filters);
  spec.multiple = *multiple;
  spec.directory = *directory;
  spec.parent = call.window;
  Responder responder = call.responder;
  const bool many = *multiple;
  app.core().backend->open_dialog(spec, [responder, many](std::optional<std::vector<SaveLocation>> chosen) {
    if (!chosen || chosen->empty()) return responder.resolve(nullptr);
    if (!many) return responder.resolve(chosen->front().value);
    json paths = json::array();
    for (const auto& location : *chosen) paths.push_back(location.value);
    responder.resolve(paths);
  });
}

// The dialogs are shown from the main thread, where page calls arrive.
PlatformCommand on_main_thread(PlatformCommand command) {
  return [command](const AppHandle& app, CommandCall& call, const Admission& admission) {
    if (app.is_main_thread()) return command(app, call, admission);
    if (!app.run_on_main_thread([command, app, call, admission]() mutable { command(app, call, admission); })) {
      call.responder.reject(loop_closed_error().message);
    }
  };
}

}  // namespace

void register_file_dialog_commands(const AppHandle& app) {
  app.register_platform_command("dialog:save", on_main_thread(save_command));
  app.register_platform_command("dialog:open", on_main_thread(open_command));
}

}  // namespace platform::plugins
