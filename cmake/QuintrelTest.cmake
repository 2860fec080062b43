# quintrel_add_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [GL] [TSAN])
#
# Builds a Qt Test program and registers it with CTest. Tests run on the offscreen platform
# unless they are marked GL: those need a real OpenGL window, are labelled "gl" and run on the
# X server that scripts/test starts with xvfb-run. Sanitizer findings end the program with a
# non-zero status, so they fail the test. Every test program runs in a private home that the
# test support sets up before main (tests/support/testenvironment.h), never in the user's.
#
# Every test is labelled with its folder's name (its area). Tests marked TSAN exercise code
# shared between threads; they are labelled "tsan" and also run
# in the ThreadSanitizer build (QUINTREL_TSAN), which builds just them through `tsan_tests`.
set(QUINTREL_TSAN_SUPPRESSIONS "${CMAKE_SOURCE_DIR}/tests/tsan.supp")
if(QUINTREL_TSAN AND NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()
set(QUINTREL_LSAN_SUPPRESSIONS "${CMAKE_SOURCE_DIR}/tests/lsan.supp")

# A test whose own sources start a thread belongs in the ThreadSanitizer run. Those not marked
# TSAN are collected here; tests/CMakeLists.txt adds a test that fails while any are left.
function(quintrel_note_unlabelled_thread_test name)
  foreach(source IN LISTS ARGN)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(EXISTS "${path}")
      file(READ "${path}" text)
      if(text MATCHES "QThread::create|QThread [A-Za-z_]+;|std::j?thread[ ({]|QtConcurrent::|QThreadPool|std::async")
        set_property(GLOBAL APPEND PROPERTY QUINTREL_UNLABELLED_THREAD_TESTS ${name})
        return()
      endif()
    endif()
  endforeach()
endfunction()

function(quintrel_add_test name)
  cmake_parse_arguments(ARG "GL;TSAN" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT ARG_TSAN)
    quintrel_note_unlabelled_thread_test(${name} ${ARG_SOURCES})
  endif()
  if(ARG_TSAN AND QUINTREL_TSAN)
    add_dependencies(tsan_tests ${name})
  endif()
  target_link_libraries(${name} PRIVATE Qt6::Test quintrel_testenv ${ARG_LIBRARIES})
  add_test(NAME ${name} COMMAND ${name})
  set(env
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${QUINTREL_LSAN_SUPPRESSIONS}:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${QUINTREL_TSAN_SUPPRESSIONS}"
    "QT_LOGGING_RULES=qt.qpa.*=false")
  # The area label is the test's folder (logfile, channels, qtutil, service, ...), so that
  # `ctest -L logfile` runs one area.
  get_filename_component(area "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(labels ${area})
  if(ARG_TSAN)
    list(APPEND labels tsan)
  endif()
  if(ARG_GL)
    list(APPEND labels gl)
    list(APPEND env "QT_QPA_PLATFORM=xcb")
  else()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# quintrel_add_qml_test(<name> QML_DIR <folder> SOURCES <files...> [LIBRARIES <targets...>] [GL])
#
# A Qt Quick Test program: its main (QUICK_TEST_MAIN or QUICK_TEST_MAIN_WITH_SETUP) runs the
# tst_*.qml files of QML_DIR, read from the source tree. Registered like quintrel_add_test.
function(quintrel_add_qml_test name)
  cmake_parse_arguments(ARG "GL" "QML_DIR" "SOURCES;LIBRARIES" ${ARGN})
  set(gl)
  if(ARG_GL)
    set(gl GL)
  endif()
  quintrel_add_test(${name} SOURCES ${ARG_SOURCES} LIBRARIES Qt6::QuickTest ${ARG_LIBRARIES} ${gl})
  get_filename_component(qml_dir "${ARG_QML_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_definitions(${name} PRIVATE QUICK_TEST_SOURCE_DIR="${qml_dir}")
endfunction()
