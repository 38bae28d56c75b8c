# Lists the dynamic symbols that LIBRARY defines and fails unless they are
# exactly the nine interface functions.
execute_process(COMMAND nm -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected CloseGps ContinueProcessing GetDllVersion GetLastErrorString InitializeGps
  PauseProcessing ProcessAllEpochs ProcessNextEpoch StopProcessing)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${LIBRARY} exports: ${names}")
endif()
