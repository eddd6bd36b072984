# The Direct3D 11 sample programs Dx11OceanDemo and Dx11PatchDemo (included by CMakeLists.txt).
#
# Windows: Win32 programs linking the library, Direct3D 11, D3DX11, D3DX9 (matrices) and winmm, with
# their .rc resources compiled by the resource compiler.
#
# Linux: the same sources run on the project's Win32 and Direct3D 11 stand-ins, headless. Each
# program's code is an object library that two executables share: the program itself, whose main
# (StandInHost/Dx11SampleMain.cpp) installs the Direct3D 11 renderer family and can save the last
# frame, and the tests that run it with a scripted message queue (tests/Dx11SampleRunTest.cpp).
# Each runs from ${PROJECT_BINARY_DIR}/samples/<Name>/, where "..\..\resources\" is the staged
# resources folder (through the link "resources" next to "Resources": the programs spell it in
# lower case, as a Windows file system allows) and "..\skybox.dds" is the generated sky.
if(NOT WAVORA_RENDERER_DIRECTX11)
  message(STATUS "The Direct3D 11 renderer family is off: no Direct3D 11 samples")
  return()
endif()

include(WavoraResources)

set(WAVORA_DX11_SAMPLES Dx11OceanDemo Dx11PatchDemo)
set(Dx11OceanDemo_SOURCES Dx11OceanDemo/Dx11OceanDemo.cpp Dx11OceanDemo/SkyBox.cpp)
set(Dx11PatchDemo_SOURCES Dx11PatchDemo/Dx11PatchDemo.cpp Dx11PatchDemo/SkyBox.cpp Dx11PatchDemo/PatchGeometry.cpp)

if(WIN32)
  # A Windows program linking the library also links FFTW (the CPU transform) and Effects11 (the
  # Direct3D 11 family's effects), a source kit built for the program's toolchain. Without both
  # (the cross-build on Linux has neither) the samples' sources and resource scripts are compiled
  # but not linked.
  set(WAVORA_EFFECTS11_LIBRARY "" CACHE FILEPATH "Effects11 library for the Windows build (to link the Direct3D 11 samples)")
  if(WAVORA_FFTW_LIBRARY AND WAVORA_EFFECTS11_LIBRARY)
    set(kind EXECUTABLE)
  else()
    set(kind OBJECT)
    message(STATUS "Direct3D 11 samples: compiled only (set WAVORA_FFTW_LIBRARY and WAVORA_EFFECTS11_LIBRARY to link them)")
  endif()
  foreach(name IN LISTS WAVORA_DX11_SAMPLES)
    if(kind STREQUAL "EXECUTABLE")
      add_executable(${name} WIN32 ${${name}_SOURCES})
      target_link_libraries(${name} PRIVATE "${WAVORA_EFFECTS11_LIBRARY}")
      if(MINGW)
        target_link_options(${name} PRIVATE -municode)
      endif()
    else()
      add_library(${name} OBJECT ${${name}_SOURCES})
    endif()
    wavora_target_resources(${name} "${CMAKE_CURRENT_SOURCE_DIR}/${name}/${name}.rc")
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
    target_compile_definitions(${name} PRIVATE UNICODE _UNICODE)
    target_link_libraries(${name} PRIVATE Wavora::Wavora Wavora::D3D11 d3dx9 winmm wavora_warnings)
  endforeach()
  return()
endif()

set(WAVORA_DX11_SAMPLES_DIR "${PROJECT_BINARY_DIR}/samples")
if(NOT EXISTS "${PROJECT_BINARY_DIR}/resources")
  file(CREATE_LINK "Resources" "${PROJECT_BINARY_DIR}/resources" SYMBOLIC)
endif()

foreach(name IN LISTS WAVORA_DX11_SAMPLES)
  set(code ${name}_code)
  add_library(${code} OBJECT ${${name}_SOURCES})
  wavora_target_resources(${code} "${CMAKE_CURRENT_SOURCE_DIR}/${name}/${name}.rc")
  target_include_directories(${code} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
  target_compile_definitions(${code} PUBLIC UNICODE _UNICODE)
  target_link_libraries(${code}
    PUBLIC Wavora::Wavora wavora_directx11 wavora_standin_d3d9 wavora_standin_win32
    PRIVATE wavora_warnings)

  add_executable(${name} StandInHost/Dx11SampleMain.cpp)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/Source/DirectX11")
  target_link_libraries(${name} PRIVATE ${code} wavora_texturegen_core wavora_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${WAVORA_DX11_SAMPLES_DIR}/${name}")
  add_dependencies(${name} wavora_resources)
endforeach()

if(WAVORA_BUILD_TESTS)
  include(GoogleTest)
  foreach(name IN LISTS WAVORA_DX11_SAMPLES)
    # The program itself, as a user runs it: a few frames, its last frame saved, exit code 0 and no
    # stand-in object left (the stand-in reports leaks at exit).
    add_test(NAME Dx11Samples.${name}.Run
             COMMAND ${name} --standin-frames=4 --standin-frame-ms=16 --save-frame=${name}-run.png
             WORKING_DIRECTORY "${WAVORA_DX11_SAMPLES_DIR}/${name}")
    set_tests_properties(Dx11Samples.${name}.Run PROPERTIES
      PASS_REGULAR_EXPRESSION "Saved the last frame \\(800 x 600\\)"
      FAIL_REGULAR_EXPRESSION "live stand-in objects;ERROR"
      TIMEOUT 300)

    # A configuration asking for more circular waves than a constant buffer holds: the ocean is
    # not created, the log names the key before the grid's failure, and the program ends with 1.
    add_test(NAME Dx11Samples.${name}.WaveArraysTooLong
      COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${name}>" "-DRESOURCES=${PROJECT_BINARY_DIR}/Resources"
              "-DWORK=${WAVORA_DX11_SAMPLES_DIR}/runs/too-long/${name}" "-DSETTING=max-circular-waves-dx11 = 5000"
              "-DEXPECT=max-circular-waves-dx11 = 5000 is more than this device's effects can hold; the largest that fits is "
              "-DFAILURE=Failed to compile DX11 grid shader:" "-DARGS=--standin-frames=3 --standin-frame-ms=16"
              -P "${CMAKE_CURRENT_SOURCE_DIR}/tests/ExpectOceanRefused.cmake")
    set_tests_properties(Dx11Samples.${name}.WaveArraysTooLong PROPERTIES
      TIMEOUT 300 ENVIRONMENT "MESA_SHADER_CACHE_DISABLE=true")

    # The scripted runs, the sky box and the start-up failures (tests/Dx11SampleRunTest.cpp).
    set(test_name Dx11SampleRunTest_${name})
    add_executable(${test_name} tests/Dx11SampleRunTest.cpp)
    # The library's own headers as well: the tests look at the ocean's grid (the depth the
    # program gives it), which the public headers do not show.
    target_include_directories(${test_name} PRIVATE "${PROJECT_SOURCE_DIR}/Source/DirectX11" "${PROJECT_SOURCE_DIR}/Source")
    target_link_libraries(${test_name} PRIVATE ${name}_code wavora_texturegen_core GTest::gtest_main wavora_warnings)
    target_compile_definitions(${test_name} PRIVATE WAVORA_SAMPLE_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${name}")
    if(name STREQUAL "Dx11PatchDemo")
      target_compile_definitions(${test_name} PRIVATE DX11_PATCH_SAMPLE=1)
    endif()
    add_dependencies(${test_name} wavora_resources)
    gtest_discover_tests(${test_name}
      TEST_PREFIX "${name}."
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY "${WAVORA_DX11_SAMPLES_DIR}/${name}"
      PROPERTIES TIMEOUT 300)
  endforeach()
endif()
