# wavora_find_cuda_toolkit(): finds the CUDA toolkit for the CUDA plug-in, installing NVIDIA's
# toolkit wheels into the build folder where none is installed. Sets, in the caller's scope:
#   WAVORA_CUDA_NVCC           nvcc, or empty when there is no toolkit
#   WAVORA_CUDA_VERSION        the toolkit's release ("13.0")
#   WAVORA_CUDA_ARCHITECTURE   the lowest real GPU architecture nvcc accepts ("75")
#   WAVORA_CUDA_INCLUDE_DIRS   the runtime's and cuFFT's headers
#   WAVORA_CUDA_FROM_PIP       true when the toolkit came from the wheels
#   WAVORA_CUDA_RUNTIME_FILES  (wheels only) the shared CUDA runtime and cuFFT libraries
# and the imported targets WavoraCUDA::cudart and WavoraCUDA::cufft (shared libraries).

# The toolkit where it is normally installed: $CUDACXX, nvcc on PATH, /usr/local/cuda.
function(_wavora_find_installed_nvcc out_var)
  set(found "")
  if(DEFINED CMAKE_CUDA_COMPILER AND CMAKE_CUDA_COMPILER AND EXISTS "${CMAKE_CUDA_COMPILER}")
    set(found "${CMAKE_CUDA_COMPILER}")
  elseif(DEFINED ENV{CUDACXX} AND EXISTS "$ENV{CUDACXX}")
    set(found "$ENV{CUDACXX}")
  else()
    find_program(WAVORA_INSTALLED_NVCC nvcc PATHS /usr/local/cuda/bin NO_CACHE)
    if(WAVORA_INSTALLED_NVCC)
      set(found "${WAVORA_INSTALLED_NVCC}")
    endif()
  endif()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# NVIDIA's toolkit wheels, installed once into WAVORA_CUDA_PIP_DIR (<build>/cuda-toolkit unless
# set) with pip. Sets nvcc_var to the wheels' nvcc, or empty when they cannot be installed.
function(_wavora_install_pip_toolkit nvcc_var)
  set(${nvcc_var} "" PARENT_SCOPE)
  set(target_dir "${WAVORA_CUDA_PIP_DIR}")
  set(stamp "${target_dir}/.wavora-installed")
  if(NOT EXISTS "${stamp}")
    find_package(Python3 COMPONENTS Interpreter QUIET)
    if(NOT Python3_Interpreter_FOUND)
      message(WARNING "CUDA plug-in: no CUDA toolkit and no Python to install one with pip")
      return()
    endif()
    message(STATUS "CUDA plug-in: no CUDA toolkit installed; installing ${WAVORA_CUDA_PIP_PACKAGES} into ${target_dir}")
    file(REMOVE_RECURSE "${target_dir}")
    # --target installs outside any Python environment (no system packages are touched).
    execute_process(
      COMMAND "${Python3_EXECUTABLE}" -m pip install --disable-pip-version-check --no-input
              --quiet --target "${target_dir}" ${WAVORA_CUDA_PIP_PACKAGES}
      RESULT_VARIABLE pip_result
      OUTPUT_VARIABLE pip_output
      ERROR_VARIABLE pip_output)
    if(NOT pip_result EQUAL 0)
      message(WARNING "CUDA plug-in: installing the CUDA toolkit wheels failed:\n${pip_output}")
      return()
    endif()
    file(WRITE "${stamp}" "${WAVORA_CUDA_PIP_PACKAGES}\n")
  endif()
  # The wheels put everything under nvidia/<part>/{bin,include,lib} (one shared <part> folder in
  # recent releases, one per package in older ones).
  file(GLOB_RECURSE nvcc_hits "${target_dir}/nvidia/*/bin/nvcc")
  if(NOT nvcc_hits)
    message(WARNING "CUDA plug-in: the CUDA toolkit wheels in ${target_dir} hold no nvcc")
    return()
  endif()
  list(GET nvcc_hits 0 nvcc)
  # The wheels' files may lose their execute bit.
  file(CHMOD "${nvcc}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${nvcc_var} "${nvcc}" PARENT_SCOPE)
endfunction()

# The first file below 'root' matching one of the patterns (shortest path first).
function(_wavora_glob_first out_var root)
  set(found "")
  foreach(pattern IN LISTS ARGN)
    file(GLOB_RECURSE hits "${root}/${pattern}")
    if(hits)
      list(SORT hits)
      list(GET hits 0 found)
      break()
    endif()
  endforeach()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

function(_wavora_add_imported_library name file)
  add_library(${name} SHARED IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${file}" IMPORTED_NO_SONAME FALSE)
endfunction()

function(wavora_find_cuda_toolkit)
  set(WAVORA_CUDA_NVCC "" PARENT_SCOPE)
  set(from_pip FALSE)
  _wavora_find_installed_nvcc(nvcc)
  if(NOT nvcc AND WAVORA_CUDA_PIP)
    _wavora_install_pip_toolkit(nvcc)
    if(nvcc)
      set(from_pip TRUE)
    endif()
  endif()
  if(NOT nvcc)
    return()
  endif()

  execute_process(COMMAND "${nvcc}" --version OUTPUT_VARIABLE version_text ERROR_QUIET
                  RESULT_VARIABLE version_result)
  if(NOT version_result EQUAL 0)
    message(WARNING "CUDA plug-in: ${nvcc} does not run")
    return()
  endif()
  string(REGEX MATCH "release ([0-9]+\\.[0-9]+)" _ "${version_text}")
  set(version "${CMAKE_MATCH_1}")

  # The lowest architecture this toolkit still builds for (each release drops old ones).
  set(architecture "")
  execute_process(COMMAND "${nvcc}" --list-gpu-arch OUTPUT_VARIABLE arch_text ERROR_QUIET
                  RESULT_VARIABLE arch_result)
  if(arch_result EQUAL 0)
    string(REGEX MATCHALL "compute_([0-9]+)" arch_list "${arch_text}")
    foreach(entry IN LISTS arch_list)
      string(REGEX REPLACE "compute_" "" number "${entry}")
      if(architecture STREQUAL "" OR number LESS architecture)
        set(architecture "${number}")
      endif()
    endforeach()
  endif()
  if(architecture STREQUAL "")
    set(architecture 75)
  endif()

  if(from_pip)
    set(root "${WAVORA_CUDA_PIP_DIR}/nvidia")
    _wavora_glob_first(runtime_header "${root}" "*/include/cuda_runtime_api.h")
    _wavora_glob_first(cufft_header "${root}" "*/include/cufft.h")
    _wavora_glob_first(cudart "${root}" "*/lib/libcudart.so.[0-9]*" "*/lib/libcudart.so")
    _wavora_glob_first(cufft "${root}" "*/lib/libcufft.so.[0-9]*" "*/lib/libcufft.so")
    if(NOT runtime_header OR NOT cufft_header OR NOT cudart OR NOT cufft)
      message(WARNING "CUDA plug-in: the CUDA toolkit wheels lack the runtime or cuFFT")
      return()
    endif()
    get_filename_component(runtime_include "${runtime_header}" DIRECTORY)
    get_filename_component(cufft_include "${cufft_header}" DIRECTORY)
    set(include_dirs "${runtime_include}" "${cufft_include}")
    list(REMOVE_DUPLICATES include_dirs)
    _wavora_add_imported_library(WavoraCUDA::cudart "${cudart}")
    _wavora_add_imported_library(WavoraCUDA::cufft "${cufft}")
    set(WAVORA_CUDA_RUNTIME_FILES "${cudart};${cufft}" PARENT_SCOPE)
  else()
    get_filename_component(bin_dir "${nvcc}" DIRECTORY)
    get_filename_component(toolkit_root "${bin_dir}" DIRECTORY)
    set(CUDAToolkit_ROOT "${toolkit_root}")
    find_package(CUDAToolkit QUIET)
    if(NOT CUDAToolkit_FOUND OR NOT TARGET CUDA::cudart OR NOT TARGET CUDA::cufft)
      message(WARNING "CUDA plug-in: the CUDA toolkit at ${toolkit_root} lacks the runtime or cuFFT")
      return()
    endif()
    set(include_dirs ${CUDAToolkit_INCLUDE_DIRS})
    add_library(WavoraCUDA::cudart INTERFACE IMPORTED)
    target_link_libraries(WavoraCUDA::cudart INTERFACE CUDA::cudart)
    add_library(WavoraCUDA::cufft INTERFACE IMPORTED)
    target_link_libraries(WavoraCUDA::cufft INTERFACE CUDA::cufft)
  endif()

  set(WAVORA_CUDA_NVCC "${nvcc}" PARENT_SCOPE)
  set(WAVORA_CUDA_VERSION "${version}" PARENT_SCOPE)
  set(WAVORA_CUDA_ARCHITECTURE "${architecture}" PARENT_SCOPE)
  set(WAVORA_CUDA_INCLUDE_DIRS "${include_dirs}" PARENT_SCOPE)
  set(WAVORA_CUDA_FROM_PIP ${from_pip} PARENT_SCOPE)
endfunction()
