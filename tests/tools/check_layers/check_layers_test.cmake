# Runs the layer check (CHECK) on the fixture trees (ENGINE_DIR, LEGACY_DIR)
# and fails unless the check fails, naming each fault the trees hold and
# none of the uses they allow: a folder including its own and a lower
# folder's headers, the listed include between peers and the link that goes
# with it, a library linking a lower folder's.
execute_process(COMMAND "${CMAKE_COMMAND}" "-DENGINE_DIR=${ENGINE_DIR}" "-DLEGACY_DIR=${LEGACY_DIR}"
                        -P "${CHECK}"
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
  "engine/static/loads_legacy.cpp: #include \"legacy/kar/kar_object.h\": engine/ includes nothing of legacy/"
  "legacy/filter/reads_kar.cpp: #include \"legacy/kar/kar_object.h\": kar is above filter"
  "legacy/kar/uses_engine.cpp: #include \"engine/filter/filter_object.h\": legacy/ includes nothing of engine/"
  "legacy/context/CMakeLists.txt: legacy_context links legacy_filter: filter is above context"
  "legacy/kar/CMakeLists.txt: legacy_kar links engine_filter: legacy/ uses nothing of engine/"
  "check_layers: 9 use(s)")
foreach(line IN LISTS expected)
  string(FIND "${report}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not report\n  ${line}\nbut:\n${report}")
  endif()
endforeach()
foreach(allowed "engine/filter/filter_object.h:" "engine/epoch/startup_files.cpp:" "engine_epoch links"
                "engine_filter links" "legacy/kar/kar_object.h:" "#include \"legacy/context/records.h\""
                "legacy_filter links" "legacy_kar links legacy_filter")
  string(FIND "${report}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check reported an allowed use (${allowed}):\n${report}")
  endif()
endforeach()
