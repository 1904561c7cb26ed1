# Runs the generator twice into separate files and fails unless both hold the same bytes.
file(REMOVE_RECURSE ${WORK_DIR})
foreach(run first second)
  execute_process(COMMAND ${GENERATOR} ${SCORE} ${WORK_DIR}/${run}.gdm RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "generator failed on the ${run} run: ${status}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/first.gdm ${WORK_DIR}/second.gdm
  RESULT_VARIABLE different)
if(different)
  message(FATAL_ERROR "two runs of the generator wrote different bytes")
endif()
