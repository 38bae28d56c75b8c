# The layers of the current engine, from the bottom:
#
#   settings < dataset < filter < kar < static < context
#            < config, epoch, output (peers) < session
#
# A folder of engine/ may include its own headers and those of the folders
# below it. It fails, naming the file and the include, when a folder
# includes one above it, a peer other than through the includes listed in
# kPeerIncludes, or a folder that has no layer; and, naming the folder's
# CMakeLists.txt and the libraries, when a folder's library links the
# library of a folder above it (or of a peer not so listed).
#
#   cmake -DENGINE_DIR=<source folder>/engine -P tools/check_layers.cmake

set(kLayers settings dataset filter kar static context config,epoch,output session)

# The includes between peers that stay, as "folder/file>folder/header": the
# start-up files write the solution file's header when they open the file.
set(kPeerIncludes "epoch/startup_files.cpp>output/solution_header.h")

if(NOT ENGINE_DIR OR NOT IS_DIRECTORY "${ENGINE_DIR}")
  message(FATAL_ERROR "check_layers: ENGINE_DIR (the engine/ folder) not given or not a folder")
endif()

set(rank 0)
foreach(layer IN LISTS kLayers)
  string(REPLACE "," ";" folders "${layer}")
  foreach(folder IN LISTS folders)
    set(rank_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

set(peer_pairs)
foreach(entry IN LISTS kPeerIncludes)
  string(REGEX REPLACE "^([^/]+)/[^>]*>([^/]+)/.*$" "\\1>\\2" pair "${entry}")
  list(APPEND peer_pairs "${pair}")
endforeach()

set(faults)

# Whether `from` may use `to`: sets ${result} to "" or the reason it may not.
# `entry` is the include as "folder/file>folder/header", empty for a link.
function(layer_fault result from to entry)
  set(reason "")
  if(NOT DEFINED rank_${to})
    set(reason "${to} has no layer")
  elseif(rank_${to} GREATER rank_${from})
    set(reason "${to} is above ${from}")
  elseif(rank_${to} EQUAL rank_${from})
    if(entry STREQUAL "")
      list(FIND peer_pairs "${from}>${to}" allowed)
    else()
      list(FIND kPeerIncludes "${entry}" allowed)
    endif()
    if(allowed EQUAL -1)
      set(reason "${to} is a peer of ${from}")
    endif()
  endif()
  set(${result} "${reason}" PARENT_SCOPE)
endfunction()

# Includes.
file(GLOB_RECURSE sources RELATIVE "${ENGINE_DIR}" "${ENGINE_DIR}/*.h" "${ENGINE_DIR}/*.cpp")
if(NOT sources)
  message(FATAL_ERROR "check_layers: no sources under ${ENGINE_DIR}")
endif()
list(SORT sources)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" folder "${source}")
  if(NOT DEFINED rank_${folder})
    list(APPEND faults "engine/${source}: the folder ${folder} has no layer")
    continue()
  endif()
  file(STRINGS "${ENGINE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"engine/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"engine/([^\"]*)\".*$" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" other "${header}")
    if(other STREQUAL folder)
      continue()
    endif()
    layer_fault(reason "${folder}" "${other}" "${source}>${header}")
    if(reason)
      list(APPEND faults "engine/${source}: #include \"engine/${header}\": ${reason}")
    endif()
  endforeach()
endforeach()

# Link dependencies: each folder's libraries, then what they link.
file(GLOB lists RELATIVE "${ENGINE_DIR}" "${ENGINE_DIR}/*/CMakeLists.txt")
list(SORT lists)
set(libraries)
foreach(list_file IN LISTS lists)
  string(REGEX MATCH "^[^/]+" folder "${list_file}")
  file(READ "${ENGINE_DIR}/${list_file}" text)
  # Comments may hold parentheses or semicolons: drop them first.
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REPLACE ";" " " text "${text}")
  string(REGEX MATCHALL "talvo_(shared_)?library\\([^)]*\\)" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "^[^(]*\\(|\\)$" "" call "${call}")
    string(REGEX REPLACE "[ \t\r\n]+" ";" words "${call}")
    list(GET words 0 name)
    set(folder_of_${name} "${folder}")
    set(list_of_${name} "${list_file}")
    set(deps_of_${name})
    set(in_deps FALSE)
    foreach(word IN LISTS words)
      if(word STREQUAL "DEPS")
        set(in_deps TRUE)
      elseif(word STREQUAL "SOURCES")
        set(in_deps FALSE)
      elseif(in_deps)
        list(APPEND deps_of_${name} "${word}")
      endif()
    endforeach()
    list(APPEND libraries "${name}")
  endforeach()
endforeach()
foreach(name IN LISTS libraries)
  set(folder "${folder_of_${name}}")
  if(NOT DEFINED rank_${folder})
    continue()  # already reported with the folder's sources
  endif()
  foreach(dep IN LISTS deps_of_${name})
    if(NOT DEFINED folder_of_${dep} OR folder_of_${dep} STREQUAL folder)
      continue()  # outside engine/, or the same folder
    endif()
    layer_fault(reason "${folder}" "${folder_of_${dep}}" "")
    if(reason)
      list(APPEND faults "engine/${list_of_${name}}: ${name} links ${dep}: ${reason}")
    endif()
  endforeach()
endforeach()

if(faults)
  foreach(fault IN LISTS faults)
    message("${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR
    "check_layers: ${count} use(s) of a higher folder, a peer or a folder without a layer")
endif()
message(STATUS "check_layers: every include and link of ${ENGINE_DIR} goes down the layers")
