// End-to-end test pieces, shared by every test under tests/e2e: the local
// stand-in of the web application (tests/standin/standin.py) started with a
// folder of pages and a report file of the test's own, and the report file
// read back line by line.
//
// The stand-in serves PAGES/<host>/<path>, else PAGES/_any/<path>, over
// HTTPS on 443 and HTTP on 80 for every host name of tests/standin/hosts;
// tests/run-e2e gives each test program a private network namespace where it
// may listen there. A page reports by POSTing a JSON object to /__report:
// the stand-in appends it as one line, adding "host" and "scheme"; each GET
// is also recorded as a line with "request" (the path).
//
// Nothing here needs a display: waiting for report lines while the GTK loop
// runs is in e2e_app.hpp.
#pragma once

#include "platform/base/json.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace test::e2e {

// A file descriptor, closed with its owner.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// The report file's lines, parsed; lines that are not JSON objects are kept
// as {"unparsed": text}. A last line without its newline waits for the next read.
class ReportLog {
 public:
  explicit ReportLog(std::filesystem::path path) : path_(std::move(path)) {}

  // Reads what was appended since the last call; every line so far.
  const std::vector<platform::json>& refresh();
  // The lines read so far for which `match` holds (no new read).
  std::vector<platform::json> select(const std::function<bool(const platform::json&)>& match) const;
  // The first line read so far for which `match` holds, reading new ones first.
  std::optional<platform::json> find(const std::function<bool(const platform::json&)>& match);

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::uintmax_t offset_ = 0;
  std::string partial_;
  std::vector<platform::json> lines_;
};

struct StandinOptions {
  // The PAGES folder, e.g. tests/standin/pages/acl.
  std::filesystem::path pages;
  // The test CA's folder (leaf.pem, leaf-key.pem); empty: the folder of the
  // certificate that the test build trusts (config::TEST_LEAF_CERT_PATH).
  std::filesystem::path cert_dir;
  // Further plain-HTTP ports, e.g. 3000 for the development server's origin.
  std::vector<int> extra_http_ports;
  // The HTTPS port follows a control file (see standin.py and
  // Standin::control): it can refuse, reset or serve a certificate that
  // does not verify for a while.
  bool controlled = false;
  // How long the stand-in may take to print "ready".
  std::chrono::milliseconds start_timeout = std::chrono::seconds(20);
};

// A running stand-in, stopped (standard input closed, process reaped) when
// the object goes. Its report file lives in a fresh folder of its own.
class Standin {
 public:
  // Starts the stand-in and waits until it listens; throws when it does not.
  explicit Standin(StandinOptions options);
  ~Standin();
  Standin(const Standin&) = delete;
  Standin& operator=(const Standin&) = delete;

  ReportLog& reports() { return reports_; }
  const std::filesystem::path& report_path() const { return reports_.path(); }
  // With StandinOptions::controlled: how the HTTPS port behaves from now on,
  // e.g. {"cycle": [["down", 2000], ["up", 600]], "for_ms": 8000, "then": "up"}.
  void control(const platform::json& plan);

 private:
  void stop();

  std::filesystem::path dir_;
  ReportLog reports_;
  pid_t pid_ = -1;
  UniqueFd stdin_;
  UniqueFd stdout_;
};

// "?a=1&b=x%20y": each value percent-encoded for a query.
std::string query_string(const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace test::e2e
