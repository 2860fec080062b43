# Run by the test thread_tests_marked_tsan: UNLABELLED names the tests that start threads in
# their own sources but are not marked TSAN, so the ThreadSanitizer run would skip them.
if(UNLABELLED)
  message(FATAL_ERROR "These tests start threads but are not marked TSAN: ${UNLABELLED}")
endif()
message(STATUS "Every test that starts threads is marked TSAN")
