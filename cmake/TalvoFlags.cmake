# Compiler flags shared by every target of the project.

set(TALVO_WARNINGS
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wformat=2 -Wmissing-declarations -Wimplicit-fallthrough
  -Wnull-dereference -Wcast-qual -Wundef)
# Warnings that only g++ knows; clang (the fuzz build) leaves them out.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND TALVO_WARNINGS -Wduplicated-cond -Wlogical-op)
endif()
set(TALVO_CXX_ONLY_WARNINGS -Wold-style-cast)
# The test build (README, CI) fails on a warning; a user's build with another
# compiler only reports it.
if(TALVO_WERROR)
  list(APPEND TALVO_WARNINGS -Werror)
endif()

add_compile_options(-ffp-contract=off -fvisibility=hidden
  $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
add_compile_options("$<$<CONFIG:Debug>:-D_GLIBCXX_ASSERTIONS>")

if(TALVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  # clang's two checks that lean on C++ type records stay out: the check of
  # calls through function pointers defines the records of the function
  # types it meets with default visibility, so the shared libraries would
  # export them beside the nine functions (g++ has no such check); and the
  # dynamic-type check needs the sanitizer's C++ run time in the program,
  # which clang links into C++ programs only, not into the C host that
  # loads an engine.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fno-sanitize=function,vptr)
  endif()
endif()

# Fuzz build (clang only): every object carries libFuzzer's coverage
# instrumentation and the address and undefined-behaviour checks; only the
# fuzz targets link libFuzzer itself (talvo_fuzz_target in fuzz/).
if(TALVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TALVO_FUZZ needs clang++ (-DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# A shared library of ours links with every symbol resolved, except where
# clang puts the sanitizer runtime into the executable only (the fuzz tree, a
# clang sanitizer tree): there a library leaves those symbols to the program
# that loads it.
set(TALVO_NO_UNDEFINED -Wl,--no-undefined)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (TALVO_FUZZ OR TALVO_SANITIZE))
  set(TALVO_NO_UNDEFINED "")
endif()

# Our own code builds without warnings; third-party headers (GoogleTest) are
# included as system headers and stay quiet, and third-party targets never
# get these flags (nor -Werror under TALVO_WERROR).
function(talvo_warnings target)
  target_compile_options(${target} PRIVATE ${TALVO_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:${TALVO_CXX_ONLY_WARNINGS}>)
endfunction()

# A static library of one source folder: position independent, warnings on.
#   talvo_library(name SOURCES a.cpp b.cpp DEPS other_lib ...)
function(talvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  talvo_warnings(${name})
endfunction()

# The engines' shared libraries export only the nine interface functions.
function(talvo_shared_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,--exclude-libs,ALL)
  target_link_options(${name} PRIVATE ${TALVO_NO_UNDEFINED})
  set_target_properties(${name} PROPERTIES PREFIX "lib")
  talvo_warnings(${name})
endfunction()
