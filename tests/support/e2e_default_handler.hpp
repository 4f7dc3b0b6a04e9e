// The desktop's default handler for http, https and mailto URLs in a
// program's home: a desktop entry of the test's own, made default there
// (mimeapps.list), that runs a script appending the URL it is started with
// to a file. GIO finds it through the home's XDG folders.
#pragma once

#include "support/e2e_program.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace test::e2e {

// Installs the handler; the file that it appends the URLs to, one a line.
inline std::filesystem::path install_default_handler(const ProgramHome& home) {
  namespace fs = std::filesystem;
  const auto write = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  };
  const fs::path opened = home.root() / "opened.txt";
  const fs::path script = home.root() / "handler.sh";
  write(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  ::chmod(script.c_str(), 0700);
  write(home.root() / "data" / "applications" / "kelvara-test-opener.desktop",
        "[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\nExec=" + script.string() +
            " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n");
  write(home.root() / "config" / "mimeapps.list",
        "[Default Applications]\n"
        "x-scheme-handler/http=kelvara-test-opener.desktop\n"
        "x-scheme-handler/https=kelvara-test-opener.desktop\n"
        "x-scheme-handler/mailto=kelvara-test-opener.desktop\n");
  return opened;
}

}  // namespace test::e2e
