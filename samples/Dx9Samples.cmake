# The Direct3D 9 sample programs Dx9OceanDemo and Dx9PatchDemo (included by CMakeLists.txt).
#
# Windows: Win32 programs linking the library (with its Direct3D 9 family), Direct3D 9, D3DX9 and
# winmm, with the resources of their .rc files.
#
# Elsewhere the same sources run on the stand-ins (platform/win32, platform/d3d9) and the
# library's Direct3D 9 family library, which RegisterDirectX9Family.cpp installs at start-up:
# - <Name>: the program with the stand-in main ("--standin-frames=N" closes it after N frames);
# - <Name>Run: the program with the automated session of Dx9StandIn/SampleRun.cpp, run by the
#   tests Dx9Samples.*.
# Each runs from ${PROJECT_BINARY_DIR}/samples/<Name>/, where "..\..\resources\" is the staged
# resources folder (the link "resources" to "Resources" in the build folder) and "..\skybox.dds"
# the generated sky.

set(WAVORA_DX9_SAMPLES Dx9OceanDemo Dx9PatchDemo)
set(WAVORA_DX9_SAMPLE_SOURCES_Dx9OceanDemo Dx9OceanDemo/Dx9OceanDemo.cpp Dx9OceanDemo/SkyBox.cpp)
set(WAVORA_DX9_SAMPLE_SOURCES_Dx9PatchDemo
  Dx9PatchDemo/Dx9PatchDemo.cpp Dx9PatchDemo/PatchGeometry.cpp Dx9PatchDemo/SkyBox.cpp)

include(WavoraResources)

if(WIN32)
  if(NOT WAVORA_RENDERER_DIRECTX9)
    message(STATUS "The Direct3D 9 renderer family is off: no Direct3D 9 samples")
    return()
  endif()
  # A Windows program linking the library also links FFTW (the CPU transform) and Effects11 (the
  # library's Direct3D 11 family uses it), a source kit built for the program's toolchain. Without
  # both (the cross-build on Linux has neither) the programs' sources and resource scripts are
  # compiled but not linked.
  set(WAVORA_EFFECTS11_LIBRARY "" CACHE FILEPATH "Effects11 library for the Windows build (to link the samples)")
  if(NOT WAVORA_FFTW_LIBRARY OR NOT WAVORA_EFFECTS11_LIBRARY)
    message(STATUS "Direct3D 9 samples: compiled only (set WAVORA_FFTW_LIBRARY and WAVORA_EFFECTS11_LIBRARY to link them)")
  endif()
  foreach(name IN LISTS WAVORA_DX9_SAMPLES)
    if(WAVORA_FFTW_LIBRARY AND WAVORA_EFFECTS11_LIBRARY)
      add_executable(${name} WIN32 ${WAVORA_DX9_SAMPLE_SOURCES_${name}})
      target_link_libraries(${name} PRIVATE "${WAVORA_EFFECTS11_LIBRARY}")
    else()
      add_library(${name} OBJECT ${WAVORA_DX9_SAMPLE_SOURCES_${name}})
    endif()
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
    target_compile_definitions(${name} PRIVATE UNICODE _UNICODE)
    target_link_libraries(${name} PRIVATE Wavora::Wavora d3d9 d3dx9 winmm wavora_warnings)
    wavora_target_resources(${name} "${CMAKE_CURRENT_SOURCE_DIR}/${name}/${name}.rc")
  endforeach()
  return()
endif()

if(NOT TARGET wavora_directx9 OR NOT TARGET wavora_standin_win32_main OR NOT TARGET wavora_texturegen_core)
  message(STATUS "No Direct3D 9 family or stand-ins: no Direct3D 9 samples")
  return()
endif()

set(WAVORA_DX9_SAMPLES_DIR "${PROJECT_BINARY_DIR}/samples")
# "..\..\resources\" from a sample's folder: the staged folder is "Resources".
if(NOT EXISTS "${PROJECT_BINARY_DIR}/resources")
  file(CREATE_LINK "Resources" "${PROJECT_BINARY_DIR}/resources" SYMBOLIC)
endif()

foreach(name IN LISTS WAVORA_DX9_SAMPLES)
  # The program's code, compiled once for both executables.
  add_library(${name}_code OBJECT ${WAVORA_DX9_SAMPLE_SOURCES_${name}} Dx9StandIn/RegisterDirectX9Family.cpp)
  target_include_directories(${name}_code PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/${name}" "${PROJECT_SOURCE_DIR}/Source/DirectX9")
  target_compile_definitions(${name}_code PRIVATE UNICODE _UNICODE)
  target_link_libraries(${name}_code PUBLIC wavora_directx9 Wavora::Wavora wavora_standin_win32 PRIVATE wavora_warnings)

  add_executable(${name})
  target_link_libraries(${name} PRIVATE ${name}_code wavora_standin_win32_main wavora_warnings)
  wavora_target_resources(${name} "${CMAKE_CURRENT_SOURCE_DIR}/${name}/${name}.rc")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${WAVORA_DX9_SAMPLES_DIR}/${name}")
  add_dependencies(${name} wavora_resources)

  add_executable(${name}Run Dx9StandIn/SampleRun.cpp)
  target_compile_definitions(${name}Run PRIVATE UNICODE _UNICODE)
  target_link_libraries(${name}Run PRIVATE ${name}_code wavora_texturegen_core wavora_warnings)
  target_include_directories(${name}Run PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/SampleDriver")
  wavora_target_resources(${name}Run "${CMAKE_CURRENT_SOURCE_DIR}/${name}/${name}.rc")
  set_target_properties(${name}Run PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${WAVORA_DX9_SAMPLES_DIR}/${name}")
  add_dependencies(${name}Run wavora_resources)
endforeach()

if(WAVORA_BUILD_TESTS)
  include(GoogleTest)
  # The sky box in both programs' copies, on the stand-in device, from the program's folder.
  foreach(name IN LISTS WAVORA_DX9_SAMPLES)
    add_executable(Dx9SkyBoxTest_${name} tests/Dx9SkyBoxTest.cpp ${name}/SkyBox.cpp)
    target_include_directories(Dx9SkyBoxTest_${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/${name}"
                               "${PROJECT_SOURCE_DIR}/tests/DirectX9")
    target_compile_definitions(Dx9SkyBoxTest_${name} PRIVATE UNICODE _UNICODE)
    target_link_libraries(Dx9SkyBoxTest_${name} PRIVATE
      wavora_standin_d3d9 wavora_texturegen_core GTest::gtest_main wavora_warnings)
    add_dependencies(Dx9SkyBoxTest_${name} wavora_resources)
    gtest_discover_tests(Dx9SkyBoxTest_${name}
      TEST_PREFIX "${name}."
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY "${WAVORA_DX9_SAMPLES_DIR}/${name}"
      PROPERTIES TIMEOUT 120 ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true")
  endforeach()

  # The programs' scripted runs (Dx9StandIn/SampleRun.cpp). Regions are in normalised device
  # coordinates of the programs' camera (looking along -z, fovy 45). Dx9OceanDemo: the sky above
  # the horizon, the sea below it. Dx9PatchDemo: the patch lies below the middle of the view;
  # above and beside it only the sky shows. The clock leaps 1.5 s after the first frame: the water
  # must move and the sky stay as it was (the camera does not move).
  set(runs "${WAVORA_DX9_SAMPLES_DIR}/runs")
  set(regions_Dx9OceanDemo --region=sky,-1,1,0.15,1 --region=sea,-1,1,-1,-0.2)
  set(regions_Dx9PatchDemo --region=sky,-1,1,0.1,1 --region=sea,-0.35,0.35,-0.72,-0.48
                           --region=sky,0.88,1,-0.5,-0.1 --region=sky,-1,-0.88,-0.5,-0.1)
  foreach(name IN LISTS WAVORA_DX9_SAMPLES)
    add_test(NAME Dx9Samples.${name}
      COMMAND ${name}Run "--out=${runs}/${name}" --clock-jump=1500 ${regions_${name}}
      WORKING_DIRECTORY "${WAVORA_DX9_SAMPLES_DIR}/${name}")
    set_tests_properties(Dx9Samples.${name} PROPERTIES
      TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true")
  endforeach()

  # A viewport narrower than the back buffer (400 x 600, aspect 2:3): the projection must follow
  # it from the next frame on, and the sky in it must line up with the viewport's own view rays.
  set(narrow_Dx9OceanDemo --region=sky,-1,1,0.15,1 --region=sea,-1,1,-1,-0.2)
  set(narrow_Dx9PatchDemo --region=sky,-1,1,0.1,1 --region=sea,-0.35,0.35,-0.72,-0.48)
  foreach(name IN LISTS WAVORA_DX9_SAMPLES)
    add_test(NAME Dx9Samples.${name}.NarrowViewport
      COMMAND ${name}Run "--out=${runs}/viewport/${name}" --frames=10 --lose-at=3 --viewport=400,600
              ${narrow_${name}}
      WORKING_DIRECTORY "${WAVORA_DX9_SAMPLES_DIR}/${name}")
    set_tests_properties(Dx9Samples.${name}.NarrowViewport PROPERTIES
      TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true")
  endforeach()

  # Dx9OceanDemo on an adapter without hardware transform and lighting: software vertex
  # processing, and otherwise the same run.
  add_test(NAME Dx9Samples.Dx9OceanDemo.SoftwareVertexProcessing
    COMMAND Dx9OceanDemoRun "--out=${runs}/software/Dx9OceanDemo" --software-adapter --frames=10 --lose-at=3
            ${regions_Dx9OceanDemo}
    WORKING_DIRECTORY "${WAVORA_DX9_SAMPLES_DIR}/Dx9OceanDemo")
  set_tests_properties(Dx9Samples.Dx9OceanDemo.SoftwareVertexProcessing PROPERTIES
    TIMEOUT 300 SKIP_RETURN_CODE 77
    ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true")

  # The device-creation failures: their message box, exit code 0, nothing left behind.
  set(no_direct3d "Couldn't create Direct3D9 interface! Make sure DirectX 9 is installed.")
  set(no_device "CreateDevice failed! Make sure your graphics drivers are up to date.")
  foreach(name IN LISTS WAVORA_DX9_SAMPLES)
    foreach(failure Direct3DCreate9 CreateDevice)
      if(failure STREQUAL "Direct3DCreate9")
        set(box "${no_direct3d}")
      else()
        set(box "${no_device}")
      endif()
      add_test(NAME Dx9Samples.${name}.${failure}Fails
        COMMAND ${name}Run "--out=${runs}/failures/${name}" --no-frames --fail-call=${failure} "--expect-box=${box}"
        WORKING_DIRECTORY "${WAVORA_DX9_SAMPLES_DIR}/${name}")
      set_tests_properties(Dx9Samples.${name}.${failure}Fails PROPERTIES
        TIMEOUT 120)
    endforeach()

    # The program as a user runs it, with the stand-in main: a few frames, exit code 0, no
    # stand-in object reported alive at exit, none of the program's own error boxes and none of
    # the library's failure lines ("WAVORA: Failed to ...", "... failed to initialize"). The
    # library's "(INFO) " lines about a plug-in it passed over (a build without one) are no failure.
    add_test(NAME Dx9Samples.${name}.StandInMain
      COMMAND ${name} --standin-frames=3 --standin-frame-ms=16
      WORKING_DIRECTORY "${WAVORA_DX9_SAMPLES_DIR}/${name}")
    set_tests_properties(Dx9Samples.${name}.StandInMain PROPERTIES
      TIMEOUT 300 FAIL_REGULAR_EXPRESSION "live stand-in object;Failed to (create|open|load skybox|initialize);WAVORA: Failed to;WAVORA: [^\n]*failed to initialize"
      ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true")
  endforeach()

  # A configuration asking for more propeller washes than pixel shader 3.0 holds: the ocean is not
  # created, the log names the key before the grid's failure, and the program ends with 1.
  foreach(name IN LISTS WAVORA_DX9_SAMPLES)
    add_test(NAME Dx9Samples.${name}.WaveArraysTooLong
      COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${name}>" "-DRESOURCES=${PROJECT_BINARY_DIR}/Resources"
              "-DWORK=${runs}/too-long/${name}" "-DSETTING=max-prop-wash-dx9 = 40"
              "-DEXPECT=max-prop-wash-dx9 = 40 is more than this device's effects can hold; the largest that fits is "
              "-DFAILURE=Failed to compile DX9 grid shader:" "-DARGS=--standin-frames=3 --standin-frame-ms=16"
              -P "${CMAKE_CURRENT_SOURCE_DIR}/tests/ExpectOceanRefused.cmake")
    set_tests_properties(Dx9Samples.${name}.WaveArraysTooLong PROPERTIES
      TIMEOUT 300 ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true")
  endforeach()

  # Runs from folders of their own under runs/ where a start-up failure is arranged:
  # - no-resources: no "..\..\resources\" folder, so the library's set-up fails: its warning
  #   box, then the program ends at once with 0 and leaves nothing behind;
  # - no-sky/programs: the resources folder but no "..\skybox.dds": one message box, and the
  #   water is still drawn every frame (nothing but the water: the colour buffer is not cleared).
  file(MAKE_DIRECTORY "${runs}/no-sky/programs")
  if(NOT EXISTS "${runs}/no-sky/resources")
    file(CREATE_LINK "${PROJECT_BINARY_DIR}/Resources" "${runs}/no-sky/resources" SYMBOLIC)
  endif()
  set(water_Dx9OceanDemo --region=sea,-1,1,-1,-0.2)
  set(water_Dx9PatchDemo --region=sea,-0.35,0.35,-0.72,-0.48)
  foreach(name IN LISTS WAVORA_DX9_SAMPLES)
    file(MAKE_DIRECTORY "${runs}/no-sky/programs/${name}")
    add_test(NAME Dx9Samples.${name}.MissingSky
      COMMAND ${name}Run "--out=${runs}/no-sky/programs/${name}" --frames=10 --lose-at=3 ${water_${name}}
              "--expect-box=Failed to open skybox.dds"
      WORKING_DIRECTORY "${runs}/no-sky/programs/${name}")
    set_tests_properties(Dx9Samples.${name}.MissingSky PROPERTIES
      TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true")
  endforeach()

  foreach(name IN LISTS WAVORA_DX9_SAMPLES)
    file(MAKE_DIRECTORY "${runs}/no-resources/${name}")
    add_test(NAME Dx9Samples.${name}.MissingResources
      COMMAND ${name}Run "--out=${runs}/no-resources/${name}" --no-frames
              "--expect-box=Failed to initialize Wavora - is the resource path passed in to the ResouceLoader constructor valid?"
      WORKING_DIRECTORY "${runs}/no-resources/${name}")
    set_tests_properties(Dx9Samples.${name}.MissingResources PROPERTIES
      TIMEOUT 120 SKIP_RETURN_CODE 77)
  endforeach()

  # The committed icons are the icon generator's output.
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    add_test(NAME Samples.IconsAreGenerated
      COMMAND "${CMAKE_COMMAND}" "-DPYTHON=${Python3_EXECUTABLE}"
              "-DGENERATOR=${PROJECT_SOURCE_DIR}/tools/scripts/make-sample-icons.py"
              "-DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}" "-DWORK=${CMAKE_CURRENT_BINARY_DIR}/icon-check"
              -P "${CMAKE_CURRENT_SOURCE_DIR}/Dx9StandIn/CheckIcons.cmake")
  endif()

  add_executable(Dx9PatchGeometryTest tests/Dx9PatchGeometryTest.cpp Dx9PatchDemo/PatchGeometry.cpp)
  target_include_directories(Dx9PatchGeometryTest PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/Dx9PatchDemo")
  target_link_libraries(Dx9PatchGeometryTest PRIVATE GTest::gtest_main wavora_warnings)
  gtest_discover_tests(Dx9PatchGeometryTest DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)
endif()
