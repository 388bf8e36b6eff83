# Options of the address, leak and undefined-behaviour sanitizers for the
# tests of a sanitizer build (QUORVIA_SANITIZE): stop at the first report with
# a full stack, and leave out only the leaks that lsan.supp lists, all of them
# inside Qt or the system libraries. Empty in a normal build.
set(QUORVIA_SANITIZER_ENVIRONMENT "")
if(QUORVIA_SANITIZE)
  set(QUORVIA_SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
