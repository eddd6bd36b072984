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
  foreach(name IN LISTS WAVORA_DX11_SAMPLES)
    add_executable(${name} WIN32 ${${name}_SOURCES})
    wavora_target_resources(${name} "${CMAKE_CURRENT_SOURCE_DIR}/${name}/${name}.rc")
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/${name}")
    target_compile_definitions(${name} PRIVATE UNICODE _UNICODE)
    target_link_libraries(${name} PRIVATE Wavora::Wavora Wavora::D3D11 d3dx9 winmm wavora_warnings)
    if(MINGW)
      target_link_options(${name} PRIVATE -municode)
    endif()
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
