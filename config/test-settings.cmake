# Settings of the test configuration: every address points at the local
# stand-in of the web application that the tests start (tests/standin).
set(KELVARA_WEB_URL "https://app.kelvara.test" CACHE STRING "")
set(WEB_APP_PARENT_DOMAIN "kelvara.test" CACHE STRING "")
set(DEV_SERVER_ORIGIN "http://localhost:3000" CACHE STRING "")
set(APP_IDENTIFIER "test.kelvara.einvoice.desktop" CACHE STRING "")
set(PRIVACY_POLICY_URL "https://kelvara.test/en/privacy" CACHE STRING "")
set(SUPPORT_EMAIL_ADDRESS "support@kelvara.test" CACHE STRING "")
set(KELVARA_TEST_STANDIN ON CACHE BOOL "")
set(KELVARA_TEST_TLS_HOSTS "app.kelvara.test;other.kelvara.test;kelvara.test;foreign.test" CACHE STRING "")
