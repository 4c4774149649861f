# `make test` runs the suites side by side (ctest -j). A suite that cannot
# share the machine says so in its own source file, on a line of its own:
#
#   // test-needs: quiet machine   runs alone (RUN_SERIAL, label "quiet"):
#                                  real-time recording, frame rates, timing
#   // test-needs: lock NAME       never beside another suite that locks NAME
#                                  (RESOURCE_LOCK), e.g. system-packages for
#                                  the suites that install with apt-get
#
# ("#" instead of "//" in scripts.) A GoogleTest case or suite whose name
# contains "OnQuietMachine" runs alone too (tests/CMakeLists.txt).
function(velkor_apply_test_needs test_name source_file)
  # A changed line must reach the test's properties at the next build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source_file})
  file(STRINGS ${source_file} _needs REGEX "^(//|#) test-needs: ")
  foreach(_line IN LISTS _needs)
    string(REGEX REPLACE "^(//|#) test-needs: *" "" _need "${_line}")
    string(STRIP "${_need}" _need)
    if(_need STREQUAL "quiet machine")
      set_property(TEST ${test_name} PROPERTY RUN_SERIAL ON)
      set_property(TEST ${test_name} APPEND PROPERTY LABELS quiet)
    elseif(_need MATCHES "^lock ([A-Za-z0-9_-]+)$")
      set_property(TEST ${test_name} APPEND PROPERTY RESOURCE_LOCK ${CMAKE_MATCH_1})
    else()
      message(FATAL_ERROR "${source_file}: unknown \"test-needs: ${_need}\" (see tests/test_needs.cmake)")
    endif()
  endforeach()
endfunction()
