# Build-time settings of the shell. Each is a cache variable compiled into the
# program; the program reads no settings file or command-line option, and of
# the environment only one variable of its own, KELVARA_WORKER_THREADS (the
# run time's worker threads, 1 to 256, default 2; the test configuration also
# reads KELVARA_TEST_PRINT_AT_EXIT_SIGNAL, src/lib/exit_signal.hpp). Another
# configuration is another build folder, for example:
#   cmake -S . -B build-test -C config/test-settings.cmake
set(KELVARA_WEB_URL "https://app.kelvara-einvoice.com" CACHE STRING
  "Base URL of the web application: https, scheme and host only")
set(WEB_APP_PARENT_DOMAIN "kelvara-einvoice.com" CACHE STRING
  "Parent domain of the web application's hosts (access table, content-security policy, new-window policy)")
set(DEV_SERVER_ORIGIN "http://localhost:3000" CACHE STRING
  "Origin of the web application's development server (access table)")
set(APP_IDENTIFIER "com.kelvara-einvoice.desktop" CACHE STRING
  "Reverse-domain application identifier: names the data folders and the single-instance lock")
set(PRIVACY_POLICY_URL "https://kelvara-einvoice.com/en/privacy" CACHE STRING
  "Privacy-policy page of the public web site")
set(SUPPORT_EMAIL_ADDRESS "support@kelvara-einvoice.com" CACHE STRING
  "Support team's e-mail address")
option(KELVARA_TEST_STANDIN "Test configuration: trust the local stand-in's certificates" OFF)
set(KELVARA_TEST_TLS_HOSTS "" CACHE STRING
  "Test configuration: host names whose stand-in certificate the web view accepts")
set(KELVARA_TEST_CA_CERT "")
set(KELVARA_TEST_LEAF_CERT "")
if(KELVARA_TEST_STANDIN)
  # The stand-in's test CA and certificate, made once per build folder. Only a
  # build of the test configuration trusts them.
  set(KELVARA_STANDIN_CERT_DIR ${PROJECT_BINARY_DIR}/standin-certs)
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/tests/standin/make-certs.sh ${KELVARA_STANDIN_CERT_DIR}
                  RESULT_VARIABLE _kelvara_certs_result)
  if(NOT _kelvara_certs_result EQUAL 0)
    message(FATAL_ERROR "could not make the stand-in's test certificates")
  endif()
  set(KELVARA_TEST_CA_CERT ${KELVARA_STANDIN_CERT_DIR}/ca.pem)
  set(KELVARA_TEST_LEAF_CERT ${KELVARA_STANDIN_CERT_DIR}/leaf.pem)
endif()

# Hooks by which the end-to-end tests drive an order of events that they
# cannot bring about from outside: the test configuration only.
if(KELVARA_TEST_STANDIN)
  set(KELVARA_TEST_HOOKS true)
else()
  set(KELVARA_TEST_HOOKS false)
endif()

# The developer tools: test configuration and debug builds only.
if(KELVARA_TEST_STANDIN OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(KELVARA_DEVTOOLS true)
else()
  set(KELVARA_DEVTOOLS false)
endif()

string(REGEX MATCH "^https://[^/:?#]+(:[0-9]+)?/*$" _kelvara_url_ok "${KELVARA_WEB_URL}")
if(NOT _kelvara_url_ok)
  message(FATAL_ERROR "KELVARA_WEB_URL must be an https URL of scheme and host only, got '${KELVARA_WEB_URL}'")
endif()
string(TOLOWER "${WEB_APP_PARENT_DOMAIN}" WEB_APP_PARENT_DOMAIN_LOWER)
if(NOT WEB_APP_PARENT_DOMAIN_LOWER STREQUAL WEB_APP_PARENT_DOMAIN)
  message(FATAL_ERROR "WEB_APP_PARENT_DOMAIN must be lower case")
endif()
