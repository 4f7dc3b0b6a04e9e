# The run-time options of the sanitizer stage (scripts/test.sh), also read by
# the check of that stage (tests/sanitizer/sanitizer_options_test.sh).
#
# intercept_tls_get_addr=0: the sanitizer run time of GCC up to 13 takes a
# dynamic TLS block that happens to start 16 bytes into a page for one with
# the header of a glibc before 2.25, and reads the two words before it as the
# block's address and size. LeakSanitizer's tracer then scans that made-up
# range at exit and dies ("Tracer caught signal 11"), after the test itself
# has passed. Without the interceptor the tracer finds those blocks through
# the allocator instead, and leaks are still reported.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS UBSAN_OPTIONS
