# Test script: the Windows samples' committed icons are what tools/scripts/make-sample-icons.py
# writes (the Direct3D 11 samples' "app.ico", the Direct3D 9 samples' "Dx9OceanDemo.ico", and
# "small.ico" in each).
#   cmake -DPYTHON=<python3> -DGENERATOR=<make-sample-icons.py> -DSOURCE=<samples folder> -DWORK=<folder> -P CheckIcons.cmake
file(REMOVE_RECURSE "${WORK}")
# The two programs of a family carry the same icons: one run of the generator per family.
foreach(family Dx9 Dx11)
  if(family STREQUAL "Dx9")
    set(large Dx9OceanDemo.ico)
  else()
    set(large app.ico)
  endif()
  file(MAKE_DIRECTORY "${WORK}/${family}")
  execute_process(COMMAND "${PYTHON}" "${GENERATOR}" "${WORK}/${family}" ${large} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the icon generator failed: ${result}")
  endif()
  foreach(name ${family}OceanDemo ${family}PatchDemo)
    foreach(icon ${large} small.ico)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/${family}/${icon}" "${SOURCE}/${name}/${icon}"
                      RESULT_VARIABLE different)
      if(different)
        message(FATAL_ERROR "${name}/${icon} is not what the icon generator writes")
      endif()
    endforeach()
  endforeach()
endforeach()
message(STATUS "the icons are the generator's")
