# Windows builds (MinGW-w64 cross-compiler or a native toolchain): the same target names as the
# Linux branch of WavoraDependencies.cmake, so that the library's CMakeLists needs no branch.
#
# OpenGL: opengl32 and glu32 from the Windows SDK (or MinGW-w64's import libraries). There is no
# EGL on Windows; the library reaches its entry points through wglGetProcAddress.
#
# FFTW: the CPU FFT back end includes <fftw3.h>. Wavora is a static library, so building it needs
# only that header; the program that links Wavora on Windows links FFTW's own DLL (libfftw3f-3).
# - WAVORA_FFTW_INCLUDE_DIR / WAVORA_FFTW_LIBRARY point at a Windows FFTW when one is installed;
# - otherwise, when cross-compiling, the build host's FFTW header (a plain C header, the same on
#   every platform) is made visible through a folder of its own in the build tree, holding only a
#   link to that one file, so that no other host header leaks into the Windows compile. The
#   library then compiles, but nothing in that build links it against FFTW.
find_package(OpenGL REQUIRED)
if(NOT TARGET OpenGL::OpenGL)
  add_library(OpenGL::OpenGL INTERFACE IMPORTED)
  target_link_libraries(OpenGL::OpenGL INTERFACE OpenGL::GL)
endif()
find_library(WAVORA_GLU_LIBRARY NAMES glu32 GLU REQUIRED)

set(WAVORA_FFTW_INCLUDE_DIR "" CACHE PATH "Folder holding fftw3.h for the Windows build")
set(WAVORA_FFTW_LIBRARY "" CACHE FILEPATH "FFTW import library for the Windows build (optional)")
if(NOT WAVORA_FFTW_INCLUDE_DIR)
  find_path(WAVORA_FFTW_FOUND_INCLUDE fftw3.h)
  if(WAVORA_FFTW_FOUND_INCLUDE)
    set(WAVORA_FFTW_INCLUDE_DIR "${WAVORA_FFTW_FOUND_INCLUDE}")
  elseif(CMAKE_CROSSCOMPILING AND EXISTS "/usr/include/fftw3.h")
    set(WAVORA_FFTW_INCLUDE_DIR "${PROJECT_BINARY_DIR}/fftw-header")
    file(MAKE_DIRECTORY "${WAVORA_FFTW_INCLUDE_DIR}")
    file(CREATE_LINK "/usr/include/fftw3.h" "${WAVORA_FFTW_INCLUDE_DIR}/fftw3.h" SYMBOLIC)
    message(STATUS "Windows build: FFTW header only, from the build host (the library is not "
                   "linked against FFTW here)")
  else()
    message(FATAL_ERROR "fftw3.h not found: set WAVORA_FFTW_INCLUDE_DIR")
  endif()
endif()
add_library(PkgConfig::FFTW3 INTERFACE IMPORTED)
target_include_directories(PkgConfig::FFTW3 INTERFACE "${WAVORA_FFTW_INCLUDE_DIR}")
if(WAVORA_FFTW_LIBRARY)
  target_link_libraries(PkgConfig::FFTW3 INTERFACE "${WAVORA_FFTW_LIBRARY}")
endif()
