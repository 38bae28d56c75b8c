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

# A benchmark program; nothing when TALVO_BENCH is off. Each one is listed
# in <build>/benchmarks.txt for tools/run_benchmarks.sh.
#   talvo_bench(name SOURCES a_bench.cpp ... DEPS lib ...)
function(talvo_bench name)
  if(NOT TALVO_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} talvo_bench_support benchmark::benchmark)
  talvo_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY TALVO_BENCHMARKS "$<TARGET_FILE:${name}>")
endfunction()

# Writes <build>/benchmarks.txt, one program path a line; call it once every
# benchmark is declared. A tree whose benchmarks were turned off loses the
# list, so that the smoke run does not take its old programs.
function(talvo_bench_list)
  if(NOT TALVO_BENCH)
    file(REMOVE "${CMAKE_BINARY_DIR}/benchmarks.txt")
    return()
  endif()
  get_property(programs GLOBAL PROPERTY TALVO_BENCHMARKS)
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/benchmarks.txt"
    CONTENT "$<JOIN:${programs},\n>\n")
endfunction()
