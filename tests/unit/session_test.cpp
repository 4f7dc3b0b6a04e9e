// The last session: what is saved, what is a page of the public site, what
// is accepted back at start-up, and the default start URL.
#include "support/memory_app.hpp"
#include "windows/session.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using shell::accept_last_session;
using shell::is_marketing_url;

namespace {

// The web application's base URL in these cases.
constexpr std::string_view BASE = "https://app.host";

// Sets (or, with nullptr, unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // Remembers any earlier value so the destructor can put it back; a null value unsets the
  // variable for this scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Puts back the earlier value, or unsets the variable if it was not set before.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Copying is deleted so that the restore runs only once.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; every caller here passes a
  // string literal.
  const char* name_;
  std::optional<std::string> old_;
};

std::string make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "kelvara-session-XXXXXX").string();
  // Throws instead of using ASSERT because the function returns a value and is called from a
  // member initialiser.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// An application whose local data folder lies in a fresh temporary folder.
class LastSessionFile : public ::testing::Test {
 protected:
  // The folder is removed in the destructor body, which runs before any members are destroyed.
  ~LastSessionFile() override { fs::remove_all(root_); }

  // The data folder is named after the identifier of the minimal context.
  fs::path data_dir() const { return fs::path(root_) / "test.kelvara.unit"; }
  fs::path file() const { return data_dir() / "last-session.txt"; }
  std::optional<std::string> content() const {
    std::ifstream in(file(), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Every save is judged against BASE.
  void save(std::string_view url) { shell::save_last_session(app_.handle(), url, BASE); }

  // Members are set up in declaration order: the temporary folder first, then XDG_DATA_HOME
  // pointing at it, then the app.
  std::string root_ = make_temp_dir();
  ScopedEnv data_home_{"XDG_DATA_HOME", root_.c_str()};
  test::MemoryApp app_ = test::make_memory_app(test::minimal_context());
};

TEST_F(LastSessionFile, PathIsTheFileInTheLocalDataFolderAndCreatesNothing) {
  // Working out the path must not create the folder.
  EXPECT_EQ(shell::last_session_path(app_.handle()), file());
  EXPECT_FALSE(fs::exists(data_dir()));
}

// Locale roots, the bare root, sign-in and sign-up under a locale, and public pages are not saved.
// Sign-out, upper-case or unknown locales, an empty segment, and sign-in with no locale or deeper
// in the path are saved.
TEST_F(LastSessionFile, SavesOnlyPagesWorthReopening) {
  const struct {
    const char* url;
    bool saved;
  } cases[] = {
      {"https://app.host/", false},
      {"https://app.host", false},
      {"https://app.host/?tab=1", false},
      {"https://app.host/en", false},
      {"https://app.host/ar/", false},
      {"https://app.host/en///", false},
      {"https://app.host/en/sign-in?next=/en/invoices", false},
      {"https://app.host/en/sign-up", false},
      {"https://app.host/ar/sign-up/verify", false},
      {"https://app.host/en/pricing", false},
      {"https://app.host/ar/blog/post-1", false},
      {"https://app.host/en/e-invoicing-uae-guide", false},
      {"https://app.host/en/uae-e-invoicing-faq", false},
      {"not a url", false},
      {"https://app.host/en/sign-out", true},
      {"https://app.host/en/e-invoicing", true},
      {"https://app.host/en/dashboard", true},
      {"https://app.host/en/invoices/7?tab=lines#top", true},
      {"https://app.host/EN/pricing", true},
      {"https://app.host/fr/pricing", true},
      {"https://app.host/en//pricing", true},
      {"https://app.host/sign-in", true},
      {"https://app.host/en/settings/sign-in", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The file is removed first so that a file left by an earlier case does not count as saved.
    fs::remove(file());
    save(c.url);
    if (c.saved) {
      // The file holds exactly the URL, with no line break added.
      EXPECT_EQ(content(), c.url);
    } else {
      EXPECT_FALSE(fs::exists(file()));
    }
  }
}

// Each case writes a known page first, so a refused URL must leave that page in place. Every page
// that is saved must also be one that accept_last_session takes back at start-up.
TEST_F(LastSessionFile, OnlyAPageThatTheStartUpReadWouldAcceptReplacesTheFile) {
  const std::string kept = "https://app.host/en/invoices/7";
  const struct {
    const char* url;
    bool saved;
  } cases[] = {
      {"about:blank", false},
      {"data:text/html,<p>error</p>", false},
      {"http://app.host/en/invoices/8", false},
      {"https://other.host/en/invoices/8", false},
      {"https://sub.app.host/en/invoices/8", false},
      {"https://app.host:8443/en/invoices/8", false},
      {"kelvara-app://localhost/en/invoices/8", false},
      {"https://APP.host/en/invoices/8", true},
      {"https://app.host:443/en/invoices/8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    save(kept);
    save(c.url);
    const auto now = content();
    ASSERT_TRUE(now.has_value());
    if (c.saved) {
      EXPECT_NE(*now, kept);
      EXPECT_TRUE(accept_last_session(*now, BASE).has_value()) << *now;
    } else {
      EXPECT_EQ(*now, kept);
      EXPECT_FALSE(accept_last_session(c.url, BASE).has_value());
    }
  }
}

// A later save replaces the whole text, not just its start, and a refused page after it leaves the
// last saved page untouched.
TEST_F(LastSessionFile, EachSaveReplacesTheWholeFileAndARefusedPageKeepsIt) {
  save("https://app.host/en/invoices/123456789?tab=lines");
  save("https://app.host/en/x");
  EXPECT_EQ(content(), "https://app.host/en/x");
  save("https://app.host/en/pricing");
  save("https://app.host/en/sign-in");
  EXPECT_EQ(content(), "https://app.host/en/x");
  // No temporary file is left beside it.
  for (const auto& entry : fs::directory_iterator(data_dir())) EXPECT_EQ(entry.path(), file());
}

// A FIFO at file().tmp and a symlink where the file goes must not block the save or redirect it.
TEST_F(LastSessionFile, NothingPlantedBesideOrInPlaceOfTheFileHoldsOrRedirectsTheSave) {
  fs::create_directories(data_dir());
  // A FIFO where a fixed temporary name would be: opening it would wait for
  // a reader for ever.
  const fs::path fifo = file().string() + ".tmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A link in the file's place: replaced, its target untouched.
  const fs::path target = fs::path(root_) / "target";
  std::ofstream(target) << "kept";
  fs::create_symlink(target, file());

  save("https://app.host/en/x");
  // The link itself is replaced by a regular file, the link's target still reads "kept", and the
  // FIFO is left where it was.
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(content(), "https://app.host/en/x");
  std::ifstream in(target);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "kept");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(LastSessionFile, FileIsTheOwnersOnly) {
  save("https://app.host/en/x");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits, which must come to 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With a regular file standing where the data folder should be, the save cannot write, but it does
// not throw and the file is left in place.
TEST_F(LastSessionFile, FailuresAreSilent) {
  // A file where the folder should be: nothing can be written.
  std::ofstream(data_dir()) << "in the way";
  EXPECT_NO_THROW(save("https://app.host/en/x"));
  EXPECT_TRUE(fs::is_regular_file(data_dir()));

  // No local data folder at all.
  ScopedEnv no_data_home("XDG_DATA_HOME", nullptr);
  // Unsetting both variables leaves no data folder to find; they are restored in reverse order
  // when the scope ends.
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(shell::last_session_path(app_.handle()), std::nullopt);
  EXPECT_NO_THROW(save("https://app.host/en/x"));
}

// All leading and trailing slashes are dropped and inner empty segments are kept, so "/" and ""
// each give a single empty segment.
TEST(SessionPaths, SegmentsDropOuterSlashesAndKeepEmptyOnes) {
  using Segments = std::vector<std::string_view>;
  const struct {
    const char* path;
    Segments segments;
  } cases[] = {
      {"/en//x", {"en", "", "x"}}, {"/a/b", {"a", "b"}}, {"///a///", {"a"}},
      {"/en/", {"en"}},            {"/", {""}},          {"", {""}},
      {"a", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(shell::path_segments(c.path), c.segments);
  }
}

// Host and port play no part, and only the segment right after the locale counts. The locale must
// be lower-case en or ar, a slug starting with "e-invoicing-" counts while "e-invoicing" alone
// does not, and a relative path is no URL.
TEST(MarketingUrl, LocaleRootsAndPublicSitePages) {
  const struct {
    const char* text;
    bool marketing;
  } cases[] = {
      {"https://app.host/en", true},
      {"https://app.host/ar/", true},
      {"https://app.host/en/pricing", true},
      {"https://other.example:8080/en/pricing?x=1#y", true},
      {"https://app.host/ar/blog/post-1", true},
      {"https://app.host/en/e-invoicing-uae-guide", true},
      {"https://app.host/en/e-invoicing-", true},
      {"https://app.host/en/uae-e-invoicing-faq", true},
      {"https://app.host/", false},
      {"https://app.host/en/e-invoicing", false},
      {"https://app.host/en/dashboard", false},
      {"https://app.host/en/dashboard/pricing", false},
      {"https://app.host/en/Pricing", false},
      {"https://app.host/EN/pricing", false},
      {"https://app.host/fr/pricing", false},
      {"https://app.host/en//pricing", false},
      {"/en/pricing", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_marketing_url(c.text), c.marketing);
  }
  // Every listed slug is a public page under the ar locale too.
  for (auto slug : shell::MARKETING_SLUGS) {
    SCOPED_TRACE(slug);
    EXPECT_TRUE(is_marketing_url("https://app.host/ar/" + std::string(slug)));
  }
}

// Surrounding whitespace is stripped, but the text is otherwise kept as written. It must be https
// with the base's host and port (host case and an explicit :443 do not matter), not a public page,
// valid UTF-8, and free of control characters.
TEST(AcceptLastSession, OnlyAPageOfTheBaseOriginThatIsNoMarketingPage) {
  const std::string base = "https://app.host";
  const struct {
    std::string content;
    std::optional<std::string> accepted;
  } cases[] = {
      {"  https://app.host/en/invoices\n", "https://app.host/en/invoices"},
      {"\xC2\xA0\xE2\x80\x83https://app.host/en/x\xE3\x80\x80\r\n\t", "https://app.host/en/x"},
      {"https://app.host:443/en/x", "https://app.host:443/en/x"},
      {"https://APP.host/en/x?q#f", "https://APP.host/en/x?q#f"},
      {"https://app.host", "https://app.host"},
      {"https://app.host/en/caf\xC3\xA9", "https://app.host/en/caf\xC3\xA9"},
      {"https://app.host:8443/en/x", std::nullopt},
      {"http://app.host/en/x", std::nullopt},
      {"https://other.host/en/x", std::nullopt},
      {"kelvara-einvoice://app.host/en/x", std::nullopt},
      {"https://app.host/en/pricing", std::nullopt},
      {"https://app.host/ar", std::nullopt},
      {"/en/x", std::nullopt},
      {"", std::nullopt},
      {" \n\t\r\xE2\x80\xA8 ", std::nullopt},
      {std::string("\x00\x01\x02\xFF\xFE", 5), std::nullopt},
      {"https://app.host/en/\xFF", std::nullopt},
      {"https://app.host/en/\xC0\xAF", std::nullopt},      // overlong "/"
      {"https://app.host/en/\xED\xA0\x80", std::nullopt},  // a surrogate
      {"https://app.host/en/\xE2\x82", std::nullopt},      // cut short
      // Control characters inside the text: the URL reader would drop a tab
      // or a line break, but the text read is what the log line shows.
      {"https://app.host/en/x\n[qv-desktop] Shell starting up", std::nullopt},
      {"https://app.host/en/x\r[qv-desktop] forged", std::nullopt},
      {"https://app.host/en/\tx", std::nullopt},
      {std::string("https://app.host/en/x\0y", 23), std::nullopt},
      {"https://app.host/en/\x1b[2Jx", std::nullopt},
      {"https://app.host/en/x\x7f", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(accept_last_session(c.content, base), c.accepted);
  }
  // A base that is no URL accepts nothing.
  EXPECT_EQ(accept_last_session("https://app.host/en/x", "not a url"), std::nullopt);
  // A non-default port is accepted when the base has the same port.
  EXPECT_EQ(accept_last_session("https://app.host:8443/en/x", "https://app.host:8443"), "https://app.host:8443/en/x");
}

// 4 << 20 is 4194304 characters; no length bound rejects a valid URL, and plain text of that
// length is still no URL.
TEST(AcceptLastSession, HugeContentIsJudgedLikeAnyOther) {
  const std::string long_url = "https://app.host/en/x?q=" + std::string(4 << 20, 'a');
  EXPECT_EQ(accept_last_session(long_url, "https://app.host"), long_url);
  EXPECT_EQ(accept_last_session(std::string(4 << 20, 'a'), "https://app.host"), std::nullopt);
}

// Every trailing slash is removed from the base before "/en/sign-in" is added.
TEST(DefaultStartUrl, EveryTrailingSlashGoes) {
  EXPECT_EQ(shell::default_start_url("https://app.host"), "https://app.host/en/sign-in");
  EXPECT_EQ(shell::default_start_url("https://app.host/"), "https://app.host/en/sign-in");
  EXPECT_EQ(shell::default_start_url("https://app.host///"), "https://app.host/en/sign-in");
}

}  // namespace
