// The certificates trusted for given hosts are handed to the engine again
// after a load failed on one of them only when the failure is exactly that:
// an https URI of a configured host, with the very certificate configured
// for it. Anything else, a look-alike host, another certificate of the same
// name, plain http, is left to fail; with nothing configured nothing is.
#include "platform/gtk/deferred_certificates.hpp"
#include "support/gui_loop.hpp"
#include "support/local_http_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using platform::gtk::DeferredCertificates;
using platform::gtk::GErrorPtr;
using platform::gtk::GObjectPtr;

GObjectPtr<GTlsCertificate> read_certificate(const std::string& file) {
  GError* raw = nullptr;
  auto certificate = GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(file.c_str(), &raw));
  GErrorPtr error(raw);
  return certificate;
}

class CertificateExceptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two certificates for the same host names, of two test CAs.
    test::make_test_certificates(home_.path() / "trusted");
    test::make_test_certificates(home_.path() / "other");
    trusted_file_ = home_.path() / "trusted" / "leaf.pem";
    trusted_ = read_certificate(trusted_file_);
    other_ = read_certificate(home_.path() / "other" / "leaf.pem");
    ASSERT_TRUE(trusted_ && other_);
    ASSERT_FALSE(g_tls_certificate_is_same(trusted_.get(), other_.get()));
    context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  }

  test::gui::TempHome home_;
  std::string trusted_file_;
  GObjectPtr<GTlsCertificate> trusted_;
  GObjectPtr<GTlsCertificate> other_;
  GObjectPtr<WebKitWebContext> context_;
};

TEST_F(CertificateExceptions, OnlyTheConfiguredCertificateOfAConfiguredHostIsAllowedAgain) {
  DeferredCertificates certificates(context_.get(),
                                    {{"app.kelvara.test", trusted_file_}, {"kelvara.test", trusted_file_}}, "app");
  certificates.before_window_load("https://app.kelvara.test/");
  ASSERT_TRUE(certificates.any());
  const struct {
    const char* uri;
    bool trusted_certificate;
    bool again;
  } cases[] = {
      {"https://app.kelvara.test/en/invoices/7?a=1#b", true, true},
      {"https://kelvara.test/", true, true},
      {"https://app.kelvara.test/", false, false},
      {"https://other.kelvara.test/", true, false},
      {"https://x.app.kelvara.test/", true, false},
      {"https://app.kelvara.test.example/", true, false},
      {"https://app-kelvara.test/", true, false},
      {"http://app.kelvara.test/", true, false},
      {"wss://app.kelvara.test/", true, false},
      {"app://localhost/", true, false},
      {"not a uri", true, false},
      {"", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    bool answered = false;
    GTlsCertificate* presented = c.trusted_certificate ? trusted_.get() : other_.get();
    EXPECT_EQ(certificates.allow_again(c.uri, presented, [&] { answered = true; }), c.again);
    if (c.again) {
      // Once the network process has answered.
      EXPECT_TRUE(test::gui::wait_until([&] { return answered; }));
    } else {
      test::gui::drain();
      EXPECT_FALSE(answered);
    }
  }
  EXPECT_FALSE(certificates.allow_again(nullptr, trusted_.get(), [] {}));
  EXPECT_FALSE(certificates.allow_again("https://app.kelvara.test/", nullptr, [] {}));
}

TEST_F(CertificateExceptions, NoneConfiguredAllowsNothing) {
  DeferredCertificates certificates(context_.get(), {}, "app");
  certificates.before_window_load("https://app.kelvara.test/");
  EXPECT_FALSE(certificates.any());
  bool answered = false;
  EXPECT_FALSE(certificates.allow_again("https://app.kelvara.test/", trusted_.get(), [&] { answered = true; }));
  test::gui::drain();
  EXPECT_FALSE(answered);
}

}  // namespace
