# Installs the build into a prefix inside the build folder, builds tests/install/host against it
# with find_package(Wavora) and runs the host. Run with cmake -P:
#   -DBUILD_DIR=<project build folder> -DWORK_DIR=<scratch folder> -DHOST_DIR=<host sources>
#   -DGENERATOR=<generator> -DCXX_COMPILER=<compiler> -DC_COMPILER=<compiler> -DCXX_FLAGS=<flags>
set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# Public headers only.
foreach(present Ocean.h Environment.h Vector3.h WavoraTypes.h)
  if(NOT EXISTS "${prefix}/include/Wavora/${present}")
    message(FATAL_ERROR "include/Wavora/${present} was not installed")
  endif()
endforeach()
foreach(absent GLFunctions.h GLErrorCheck.h FFTWaterModel.h ProjectedGridOpenGL.h Platform.h)
  if(EXISTS "${prefix}/include/Wavora/${absent}")
    message(FATAL_ERROR "The private header ${absent} was installed")
  endif()
endforeach()

run("${CMAKE_COMMAND}" -S "${HOST_DIR}" -B "${WORK_DIR}/host" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}" -DCMAKE_BUILD_TYPE=Debug)
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/host")

# A small CPU sea for the run; the installed resources folder is checked by the host itself.
file(WRITE "${WORK_DIR}/resources/Wavora.config"
  "fft-force-cpu = yes\nfft-grid-dimension-x = 32\nfft-grid-dimension-y = 32\n")
run("${WORK_DIR}/host/host" "${WORK_DIR}/resources/")
message(STATUS "${last_output}")
