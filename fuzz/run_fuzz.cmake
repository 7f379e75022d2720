# One bounded fuzz run for CTest: the fuzzer writes new inputs only into a fresh directory in
# the build tree and reads the seed corpus and the regression inputs of the source tree.
#   cmake -DFUZZER=<binary> -DNAME=<target> -DSOURCE=<fuzz dir> -DWORK=<dir> -DRUNS=<n> -P run_fuzz.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(corpora "${WORK}")
foreach(dir "${SOURCE}/corpus/${NAME}" "${SOURCE}/regressions/${NAME}")
  if(IS_DIRECTORY "${dir}")
    list(APPEND corpora "${dir}")
  endif()
endforeach()
execute_process(COMMAND "${FUZZER}" -runs=${RUNS} -max_len=4096 -seed=1 -artifact_prefix=${WORK}/ ${corpora}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NAME} failed (${result}); the input is in ${WORK}")
endif()
