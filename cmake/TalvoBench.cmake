# Benchmarks (Google Benchmark): built in the plain tree only. Under the
# sanitizers or the fuzzer's instrumentation their figures mean nothing, and
# those trees are slow enough without them. Off without the library.
include(CMakeDependentOption)
find_package(benchmark QUIET)
cmake_dependent_option(TALVO_BENCH "Build the benchmarks (needs Google Benchmark)" ON
  "benchmark_FOUND;NOT TALVO_SANITIZE;NOT TALVO_FUZZ" OFF)
if(TALVO_BENCH)
  message(STATUS "Benchmarks are built (TALVO_BENCH)")
else()
  message(STATUS "Benchmarks are not built: TALVO_BENCH is off (it needs Google Benchmark, "
                 "and neither TALVO_SANITIZE nor TALVO_FUZZ)")
endif()

# A benchmark program; nothing when TALVO_BENCH is off.
#   talvo_bench(name SOURCES a_bench.cpp ... DEPS lib ...)
function(talvo_bench name)
  if(NOT TALVO_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  talvo_warnings(${name})
endfunction()
