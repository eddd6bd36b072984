# A sample program run on a resources folder whose configuration asks for more than the device
# holds: the program must end with a non-zero exit code, leave no stand-in object alive, and name
# the setting in its output before the grid's own failure line.
#
#   cmake -DPROGRAM=<program> -DRESOURCES=<staged resources folder> -DWORK=<scratch folder>
#         -DSETTING=<line added to Wavora.config> -DEXPECT=<text the log must hold>
#         -DFAILURE=<the grid's failure line> [-DARGS=<arguments>] -P ExpectOceanRefused.cmake
#
# The program runs in <WORK>/programs/<name>/, where "../../resources/" is <WORK>/resources/: every
# staged file linked, and a copy of "Wavora.config" with SETTING at its end (a later line wins).
foreach(var PROGRAM RESOURCES WORK SETTING EXPECT FAILURE)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "ExpectOceanRefused.cmake: ${var} is not set")
  endif()
endforeach()

get_filename_component(name "${PROGRAM}" NAME_WE)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/resources" "${WORK}/programs/${name}")
file(GLOB staged RELATIVE "${RESOURCES}" "${RESOURCES}/*")
list(LENGTH staged count)
if(count EQUAL 0)
  message(FATAL_ERROR "no staged resources in ${RESOURCES}")
endif()
foreach(entry IN LISTS staged)
  if(NOT entry STREQUAL "Wavora.config")
    file(CREATE_LINK "${RESOURCES}/${entry}" "${WORK}/resources/${entry}" SYMBOLIC)
  endif()
endforeach()
file(READ "${RESOURCES}/Wavora.config" config)
file(WRITE "${WORK}/resources/Wavora.config" "${config}\n${SETTING}\n")

separate_arguments(arguments UNIX_COMMAND "${ARGS}")
execute_process(
  COMMAND "${PROGRAM}" ${arguments}
  WORKING_DIRECTORY "${WORK}/programs/${name}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out
  TIMEOUT 240)
message("${out}")
if(status EQUAL 0)
  message(FATAL_ERROR "${name} ended with exit code 0 although the ocean could not be created")
endif()
if(NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "${name} did not end by itself: ${status}")
endif()
if(out MATCHES "live stand-in object")
  message(FATAL_ERROR "${name} left stand-in objects alive")
endif()
string(FIND "${out}" "${EXPECT}" expected_at)
string(FIND "${out}" "${FAILURE}" failure_at)
if(expected_at EQUAL -1)
  message(FATAL_ERROR "${name}'s output does not hold \"${EXPECT}\"")
endif()
if(failure_at EQUAL -1 OR failure_at LESS expected_at)
  message(FATAL_ERROR "${name}'s output does not hold \"${FAILURE}\" after \"${EXPECT}\"")
endif()
message(STATUS "${name}: exit code ${status}, the setting named before the grid's failure")
