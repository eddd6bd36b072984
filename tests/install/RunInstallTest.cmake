# Installs the build into a prefix inside the build folder, builds tests/install/host against it
# with find_package(Wavora) and runs the host away from the build tree. The host includes the
# headers as <Wavora/Ocean.h> with headers of its own named like ours earlier on its include path;
# a second host includes them in the older form, "Ocean.h"; and every installed header is compiled
# on its own in both forms. Run with cmake -P:
#   -DBUILD_DIR=<project build folder> -DWORK_DIR=<scratch folder> -DHOST_DIR=<host sources>
#   -DGENERATOR=<generator> -DCXX_COMPILER=<compiler> -DC_COMPILER=<compiler> -DCXX_FLAGS=<flags>
#   -DEXPECT_IPP=<ON when the IPP plug-in is built> -DREADELF=<readelf, optional>
#   -DPLUGIN_FOLDER=<folder of the plug-ins below the resources folder>
#
# The build tree cannot be taken away while the test runs inside it, so the host never sees it:
# the package is installed into one prefix, which is then moved to another path (so that no absolute
# path of the installation or of the build tree can serve), no installed file may carry a run path
# into the build tree, and the host runs without LD_LIBRARY_PATH. A second copy of the moved
# prefix, with IPP's processor-specific libraries taken away, stands for a half-installed IPP: the
# host must then say why and run on the CPU back end.
set(staging "${WORK_DIR}/staging")
set(prefix "${WORK_DIR}/moved")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(last_output "${out}${err}" PARENT_SCOPE)
endfunction()

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${staging}")

# Public headers only.
foreach(present Ocean.h Environment.h Vector3.h WavoraTypes.h Configuration.h FFTWaterModel.h
        WakeManager.h CircularWave.h KelvinWake.h PropWashSegment.h WakeSpray.h WakeSource.h)
  if(NOT EXISTS "${staging}/include/Wavora/${present}")
    message(FATAL_ERROR "include/Wavora/${present} was not installed")
  endif()
endforeach()
foreach(absent GLFunctions.h GLErrorCheck.h ProjectedGridOpenGL.h Platform.h FFTPluginProxy.h
        FFTIPP.h FFTOpenCL.h DLLModule.h FFT.h)
  if(EXISTS "${staging}/include/Wavora/${absent}")
    message(FATAL_ERROR "The private header ${absent} was installed")
  endif()
endforeach()
# Every installed header includes only installed headers (or the standard library), and those in
# quotes, which finds the header beside it first: in angle brackets a host's own header of the same
# name earlier on its include path would be taken instead.
file(GLOB installed_headers "${staging}/include/Wavora/*.h")
foreach(header IN LISTS installed_headers)
  file(STRINGS "${header}" includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    if(NOT EXISTS "${staging}/include/Wavora/${included}")
      message(FATAL_ERROR "${header} includes ${included}, which is not installed")
    endif()
  endforeach()
  file(STRINGS "${header}" includes REGEX "^#include <")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include <([^>]+)>.*" "\\1" included "${line}")
    if(EXISTS "${staging}/include/Wavora/${included}")
      message(FATAL_ERROR "${header} includes ${included} in angle brackets; the public headers include one another in quotes")
    endif()
  endforeach()
endforeach()

# The installed tree is moved away from where it was installed.
file(RENAME "${staging}" "${prefix}")

set(plugins "${prefix}/share/Wavora/Resources/${PLUGIN_FOLDER}")
if(EXPECT_IPP)
  foreach(library libWavoraIPP.so libippi.so.12 libippcore.so.12)
    if(NOT EXISTS "${plugins}/${library}")
      message(FATAL_ERROR "${library} was not installed beside the plug-ins")
    endif()
  endforeach()
  file(GLOB dispatched RELATIVE "${plugins}" "${plugins}/libippi??.so.12.1")
  if(NOT dispatched)
    message(FATAL_ERROR "None of IPP's processor-specific libraries was installed under the name its dispatcher opens")
  endif()
endif()

# No installed module may find anything through the build tree.
if(READELF)
  file(GLOB_RECURSE modules "${prefix}/*.so" "${prefix}/*.so.*")
  foreach(module IN LISTS modules)
    execute_process(COMMAND "${READELF}" -d "${module}" OUTPUT_VARIABLE dynamic ERROR_QUIET)
    string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" paths "${dynamic}")
    foreach(path IN LISTS paths)
      string(FIND "${path}" "${BUILD_DIR}" in_build)
      string(FIND "${path}" "${WORK_DIR}" in_work)
      if(NOT in_build EQUAL -1 OR NOT in_work EQUAL -1)
        message(FATAL_ERROR "${module} keeps a run path into the build tree: ${path}")
      endif()
    endforeach()
  endforeach()
endif()

run("${CMAKE_COMMAND}" -S "${HOST_DIR}" -B "${WORK_DIR}/host" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}" -DCMAKE_BUILD_TYPE=Debug)
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/host")
# The host written with the older form of the includes runs too.
run("${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${WORK_DIR}/host/legacy_host")

# The installed resources folder with a small sea: its plug-ins are the installed ones.
set(resources "${prefix}/share/Wavora/Resources/")
file(READ "${resources}/Wavora.config" config)
string(REGEX REPLACE "\nfft-grid-dimension-([xy]) = [0-9]+" "\nfft-grid-dimension-\\1 = 64" config "${config}")
file(WRITE "${resources}/Wavora.config" "${config}")
if(EXPECT_IPP)
  set(backend ipp)
else()
  set(backend cpu)
endif()
run("${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${WORK_DIR}/host/host" "${resources}" ${backend})
message(STATUS "${last_output}")
if(EXPECT_IPP AND NOT last_output MATCHES "\\(INFO\\) Using FFTIPP\\.")
  message(FATAL_ERROR "The host did not log that it uses the IPP back end")
endif()
if(EXPECT_IPP AND last_output MATCHES "Failed to load the WavoraIPP dll")
  message(FATAL_ERROR "The installed IPP plug-in did not load")
endif()

# A half-installed IPP: the processor-specific libraries lack the names the dispatcher opens.
if(EXPECT_IPP)
  set(half "${WORK_DIR}/half")
  file(COPY "${prefix}/" DESTINATION "${half}")
  file(GLOB dispatched "${half}/share/Wavora/Resources/${PLUGIN_FOLDER}/libippi??.so.12.1")
  file(REMOVE ${dispatched})
  run("${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${WORK_DIR}/host/host"
      "${half}/share/Wavora/Resources/" cpu)
  message(STATUS "${last_output}")
  if(NOT last_output MATCHES "\\(INFO\\) Intel IPP is incomplete: [^\n]*libippi\\.so\\.12 is there, but its processor-specific libraries libippi")
    message(FATAL_ERROR "The host did not log which of IPP's libraries are missing")
  endif()
endif()
