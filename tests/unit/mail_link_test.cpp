// mailto: URLs keep only their standard header fields on the way to the
// desktop's mail program.
#include "platform/url/mail_link.hpp"

#include <gtest/gtest.h>

namespace {

TEST(MailLink, KeepsOnlyTheStandardHeaderFields) {
  const struct {
    const char* url;
    const char* handed_over;
  } cases[] = {
      {"mailto:a@b.test", "mailto:a@b.test"},
      {"mailto:a@b.test?subject=Hi%20there", "mailto:a@b.test?subject=Hi%20there"},
      {"mailto:a@b.test?attach=/etc/passwd", "mailto:a@b.test"},
      {"mailto:a@b.test?subject=x&attachment=%2Fetc%2Fpasswd&body=y", "mailto:a@b.test?subject=x&body=y"},
      {"mailto:a@b.test?attach=/etc/passwd&subject=x", "mailto:a@b.test?subject=x"},
      {"mailto:?to=a@b.test&cc=c@d.test&bcc=e@f.test&in-reply-to=%3Cid@b.test%3E",
       "mailto:?to=a@b.test&cc=c@d.test&bcc=e@f.test&in-reply-to=%3Cid@b.test%3E"},
      // Names in any case; the fields stay as written.
      {"mailto:a@b.test?Subject=x&BODY=y&ATTACH=z&Attachment=w", "mailto:a@b.test?Subject=x&BODY=y"},
      // A name is compared percent-decoded, so no spelling of "attach" passes.
      {"mailto:a@b.test?%61ttach=/etc/passwd&%73ubject=x", "mailto:a@b.test?%73ubject=x"},
      {"mailto:a@b.test?subject%3D=x", "mailto:a@b.test"},
      {"mailto:a@b.test?x-attach=/etc/passwd&file=/etc/passwd&subject", "mailto:a@b.test?subject"},
      // Empty fields and an empty query go; so does a fragment.
      {"mailto:a@b.test?&&subject=x&", "mailto:a@b.test?subject=x"},
      {"mailto:a@b.test?", "mailto:a@b.test"},
      {"mailto:a@b.test?subject=x#&attach=/etc/passwd", "mailto:a@b.test?subject=x"},
      {"MAILTO:a@b.test?attach=/etc/passwd", "MAILTO:a@b.test"},
      // Other schemes are not touched.
      {"https://b.test/?attach=/etc/passwd#x", "https://b.test/?attach=/etc/passwd#x"},
      {"tel:+971-4-000-0000", "tel:+971-4-000-0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(platform::with_standard_mail_fields(c.url), c.handed_over);
  }
}

}  // namespace
