# quintrel_add_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [GL])
#
# Builds a Qt Test program and registers it with CTest. Tests run on the offscreen platform
# unless they are marked GL: those need a real OpenGL window, are labelled "gl" and run on the
# X server that scripts/test starts with xvfb-run. Sanitizer findings end the program with a
# non-zero status, so they fail the test.
set(QUINTREL_LSAN_SUPPRESSIONS "${CMAKE_SOURCE_DIR}/tests/lsan.supp")

function(quintrel_add_test name)
  cmake_parse_arguments(ARG "GL" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBRARIES})
  add_test(NAME ${name} COMMAND ${name})
  set(env
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${QUINTREL_LSAN_SUPPRESSIONS}:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "QT_LOGGING_RULES=qt.qpa.*=false")
  if(ARG_GL)
    set_tests_properties(${name} PROPERTIES LABELS gl)
    list(APPEND env "QT_QPA_PLATFORM=xcb")
  else()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
endfunction()
