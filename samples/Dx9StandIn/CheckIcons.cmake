# Test script: the Direct3D 9 samples' committed icons are what tools/icongen writes.
#   cmake -DPYTHON=<python3> -DGENERATOR=<make_sample_icons.py> -DSOURCE=<samples folder> -DWORK=<folder> -P CheckIcons.cmake
file(REMOVE_RECURSE "${WORK}")
foreach(name Dx9OceanDemo Dx9PatchDemo)
  file(MAKE_DIRECTORY "${WORK}/${name}")
  execute_process(COMMAND "${PYTHON}" "${GENERATOR}" "${WORK}/${name}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the icon generator failed: ${result}")
  endif()
  foreach(icon Dx9OceanDemo.ico small.ico)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/${name}/${icon}" "${SOURCE}/${name}/${icon}"
                    RESULT_VARIABLE different)
    if(different)
      message(FATAL_ERROR "${name}/${icon} is not what the icon generator writes")
    endif()
  endforeach()
endforeach()
message(STATUS "the icons are the generator's")
