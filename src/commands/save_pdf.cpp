/*
 * Saves PDF bytes sent by the page. It reads the filename and data, awaits a save dialog filtered
 * to PDF, turns a chosen file URL into a local path, and writes the bytes. It answers true, or
 * false when the dialog is cancelled.
 */
#include "commands/window_commands.hpp"
#include "platform/os/files.hpp"
#include "platform/plugins/dialog.hpp"

namespace shell {

platform::SaveDialogSpec save_pdf_dialog(const std::string& filename) {
  platform::SaveDialogSpec spec;
  spec.default_name = filename;
  spec.filters.push_back({"PDF", {"pdf"}});
  return spec;
}

platform::Task<CommandResult> qv_save_pdf(const platform::AppHandle& app, const platform::CommandCall& call) {
  auto args = read_save_pdf_args(call);
  if (!args) co_return args.error();
  const auto& dialog = app.state<platform::plugins::Dialog>();
  platform::SaveDialogSpec spec = save_pdf_dialog(args->filename);
  auto chosen = co_await dialog.ask_save_path(app, std::move(spec));
  if (!chosen) co_return chosen.error();
  // An empty choice means the dialog was cancelled, and the page receives false instead of an
  // error.
  if (!*chosen) co_return platform::json(false);
  std::filesystem::path path = (*chosen)->value;
  // A choice given as a URL is converted to a local path first; a URL with no such path fails with
  // "URL is not a valid path".
  if ((*chosen)->is_url) {
    auto local = platform::file_url_to_path((*chosen)->value);
    if (!local) co_return platform::make_error("URL is not a valid path");
    path = std::move(*local);
  }
  if (auto written = platform::write_file(path, args->data); !written) co_return written.error();
  co_return platform::json(true);
}

}  // namespace shell
