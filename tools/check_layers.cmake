# The layers of the two engines, from the bottom:
#
#   engine/: settings < dataset < filter < kar < static < context
#            < config, epoch, output (peers) < session
#   legacy/: config < context < filter < kar < static < session
#
# A folder of an engine may include its own headers and those of the
# folders below it in the same engine, and nothing of the other engine. It
# fails, naming the file and the include, when a folder includes one above
# it, a peer other than through the includes listed in kPeerIncludes, a
# folder that has no layer or a header of the other engine; and, naming the
# folder's CMakeLists.txt and the libraries, when a folder's library links
# the library of a folder above it (or of a peer not so listed) or one of
# the other engine.
#
#   cmake -DENGINE_DIR=<source folder>/engine -DLEGACY_DIR=<source folder>/legacy
#         -P tools/check_layers.cmake
#
# Either folder may be left out; the other engine's libraries are then not
# known, and only its includes are checked.

set(kTrees engine legacy)
set(kLayers_engine settings dataset filter kar static context config,epoch,output session)
set(kLayers_legacy config context filter kar static session)

# The includes between peers that stay, as "engine/folder/file>engine/folder/header":
# the start-up files write the solution file's header when they open the file.
set(kPeerIncludes "engine/epoch/startup_files.cpp>engine/output/solution_header.h")

set(DIR_engine "${ENGINE_DIR}")
set(DIR_legacy "${LEGACY_DIR}")
set(checked)
foreach(tree IN LISTS kTrees)
  if(DIR_${tree} STREQUAL "")
    continue()
  endif()
  if(NOT IS_DIRECTORY "${DIR_${tree}}")
    message(FATAL_ERROR "check_layers: ${DIR_${tree}} (the ${tree}/ folder) is not a folder")
  endif()
  list(APPEND checked ${tree})
endforeach()
if(NOT checked)
  message(FATAL_ERROR "check_layers: neither ENGINE_DIR nor LEGACY_DIR (the engines' folders) given")
endif()

foreach(tree IN LISTS kTrees)
  set(rank 0)
  foreach(layer IN LISTS kLayers_${tree})
    string(REPLACE "," ";" folders "${layer}")
    foreach(folder IN LISTS folders)
      set(rank_${tree}_${folder} ${rank})
    endforeach()
    math(EXPR rank "${rank} + 1")
  endforeach()
endforeach()

set(peer_pairs)
foreach(entry IN LISTS kPeerIncludes)
  string(REGEX REPLACE "^([^/]+/[^/]+)/[^>]*>([^/]+/[^/]+)/.*$" "\\1>\\2" pair "${entry}")
  list(APPEND peer_pairs "${pair}")
endforeach()

set(faults)

# Whether folder `from` of `tree` may use folder `to` of the same tree:
# sets ${result} to "" or the reason it may not. `entry` is the include as
# "tree/folder/file>tree/folder/header", empty for a link.
function(layer_fault result tree from to entry)
  set(reason "")
  if(NOT DEFINED rank_${tree}_${to})
    set(reason "${to} has no layer")
  elseif(rank_${tree}_${to} GREATER rank_${tree}_${from})
    set(reason "${to} is above ${from}")
  elseif(rank_${tree}_${to} EQUAL rank_${tree}_${from})
    if(entry STREQUAL "")
      list(FIND peer_pairs "${tree}/${from}>${tree}/${to}" allowed)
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
foreach(tree IN LISTS checked)
  set(dir "${DIR_${tree}}")
  file(GLOB_RECURSE sources RELATIVE "${dir}" "${dir}/*.h" "${dir}/*.cpp")
  if(NOT sources)
    message(FATAL_ERROR "check_layers: no sources under ${dir}")
  endif()
  list(SORT sources)
  foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+" folder "${source}")
    if(NOT DEFINED rank_${tree}_${folder})
      list(APPEND faults "${tree}/${source}: the folder ${folder} has no layer")
      continue()
    endif()
    file(STRINGS "${dir}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(engine|legacy)/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"(([^/\"]+)/[^\"]*)\".*$" "\\1" header "${line}")
      string(REGEX REPLACE "/.*$" "" other_tree "${header}")
      if(NOT other_tree STREQUAL tree)
        list(APPEND faults
             "${tree}/${source}: #include \"${header}\": ${tree}/ includes nothing of ${other_tree}/")
        continue()
      endif()
      string(REGEX REPLACE "^[^/]+/([^/]+)/.*$" "\\1" other "${header}")
      if(other STREQUAL folder)
        continue()
      endif()
      layer_fault(reason ${tree} "${folder}" "${other}" "${tree}/${source}>${header}")
      if(reason)
        list(APPEND faults "${tree}/${source}: #include \"${header}\": ${reason}")
      endif()
    endforeach()
  endforeach()
endforeach()

# Link dependencies: each folder's libraries (talvo_library, talvo_shared_library,
# add_library with the links of target_link_libraries), then what they link.
set(libraries)
foreach(tree IN LISTS checked)
  set(dir "${DIR_${tree}}")
  file(GLOB lists RELATIVE "${dir}" "${dir}/*/CMakeLists.txt")
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    string(REGEX MATCH "^[^/]+" folder "${list_file}")
    file(READ "${dir}/${list_file}" text)
    # Comments may hold parentheses or semicolons: drop them first.
    string(REGEX REPLACE "#[^\n]*" "" text "${text}")
    string(REPLACE ";" " " text "${text}")
    string(REGEX MATCHALL "(talvo_(shared_)?library|add_library|target_link_libraries)\\([^)]*\\)"
           calls "${text}")
    foreach(call IN LISTS calls)
      string(REGEX MATCH "^[a-z_]+" command "${call}")
      string(REGEX REPLACE "^[^(]*\\([ \t\r\n]*|[ \t\r\n]*\\)$" "" call "${call}")
      string(REGEX REPLACE "[ \t\r\n]+" ";" words "${call}")
      list(GET words 0 name)
      list(REMOVE_AT words 0)
      if(NOT command STREQUAL "target_link_libraries")
        set(folder_of_${name} "${folder}")
        set(tree_of_${name} "${tree}")
        set(list_of_${name} "${tree}/${list_file}")
        list(APPEND libraries "${name}")
      endif()
      if(command STREQUAL "add_library")
        continue()
      endif()
      set(in_deps FALSE)
      if(command STREQUAL "target_link_libraries")
        set(in_deps TRUE)
      endif()
      foreach(word IN LISTS words)
        if(word STREQUAL "DEPS")
          set(in_deps TRUE)
        elseif(word STREQUAL "SOURCES")
          set(in_deps FALSE)
        elseif(in_deps AND NOT word MATCHES "^(PUBLIC|PRIVATE|INTERFACE)$")
          list(APPEND deps_of_${name} "${word}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES libraries)
foreach(name IN LISTS libraries)
  set(tree "${tree_of_${name}}")
  set(folder "${folder_of_${name}}")
  if(NOT DEFINED rank_${tree}_${folder})
    continue()  # already reported with the folder's sources
  endif()
  foreach(dep IN LISTS deps_of_${name})
    if(NOT DEFINED folder_of_${dep})
      continue()  # outside both engines
    endif()
    if(NOT tree_of_${dep} STREQUAL tree)
      list(APPEND faults
           "${list_of_${name}}: ${name} links ${dep}: ${tree}/ uses nothing of ${tree_of_${dep}}/")
      continue()
    endif()
    if(folder_of_${dep} STREQUAL folder)
      continue()
    endif()
    layer_fault(reason ${tree} "${folder}" "${folder_of_${dep}}" "")
    if(reason)
      list(APPEND faults "${list_of_${name}}: ${name} links ${dep}: ${reason}")
    endif()
  endforeach()
endforeach()

if(faults)
  foreach(fault IN LISTS faults)
    message("${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR
    "check_layers: ${count} use(s) of a higher folder, a peer, a folder without a layer or the other engine")
endif()
list(JOIN checked "/ and " names)
message(STATUS "check_layers: every include and link of ${names}/ goes down the layers")
