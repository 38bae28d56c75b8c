# Test executables: one GoogleTest program per area, discovered into CTest
# with a label so that areas can be run alone (ctest -L gnss).
find_package(GTest REQUIRED)
include(GoogleTest)

#   talvo_test(name LABEL label SOURCES a_test.cpp ... DEPS lib ...)
function(talvo_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TALVO_DATA_DIR="${TALVO_DATA_DIR}"
    TALVO_OUTPUT_DIR="${TALVO_OUTPUT_DIR}"
    TALVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  talvo_warnings(${name})
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${ARG_LABEL}"
    DISCOVERY_TIMEOUT 60)
endfunction()
