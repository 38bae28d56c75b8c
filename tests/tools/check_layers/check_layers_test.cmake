# Runs the layer check (CHECK) on the fixture tree (ENGINE_DIR) and fails
# unless the check fails, naming each fault the tree holds and none of the
# uses it allows: a folder including its own and a lower folder's headers,
# the listed include between peers and the link that goes with it.
execute_process(COMMAND "${CMAKE_COMMAND}" "-DENGINE_DIR=${ENGINE_DIR}" -P "${CHECK}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with faults:\n${report}")
endif()
set(expected
  "engine/dataset/reads_filter.cpp: #include \"engine/filter/filter_object.h\": filter is above dataset"
  "engine/epoch/reads_output.cpp: #include \"engine/output/solution.h\": output is a peer of epoch"
  "engine/extra/extra.h: the folder extra has no layer"
  "engine/dataset/CMakeLists.txt: engine_dataset links engine_filter: filter is above dataset"
  "check_layers: 4 use(s)")
foreach(line IN LISTS expected)
  string(FIND "${report}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not report\n  ${line}\nbut:\n${report}")
  endif()
endforeach()
foreach(allowed "engine/filter/filter_object.h:" "engine/epoch/startup_files.cpp:" "engine_epoch links"
                "engine_filter links")
  string(FIND "${report}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check reported an allowed use (${allowed}):\n${report}")
  endif()
endforeach()
