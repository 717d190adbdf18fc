# The Python module `vesk`: a thin Python layer (python/vesk.py) over the
# compiled extension `_vesk`, its type stubs, and its pytest suite.
#
# Built for one interpreter only, Debian's own (VESK_PYTHON, default
# /usr/bin/python3): the first python3 on PATH may be another one without
# Debian's numpy and pybind11.
set(VESK_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python interpreter the module is built for")
set(Python_EXECUTABLE ${VESK_PYTHON})
set(PYTHON_EXECUTABLE ${VESK_PYTHON})
set(PYBIND11_FINDPYTHON ON)

# AUTO (the default) builds it when this is the project being built and its
# packages are there, and otherwise says in one line why it is skipped;
# never under sanitizers, whose runtimes the interpreter does not load.
string(TOUPPER "${CMAKE_BUILD_TYPE}" VESK_PYTHON_BUILD_TYPE)
set(VESK_PYTHON_FLAGS "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${VESK_PYTHON_BUILD_TYPE}}")
if(VESK_BUILD_PYTHON STREQUAL "AUTO")
  if(NOT PROJECT_IS_TOP_LEVEL)
    return()
  endif()
  if(VESK_PYTHON_FLAGS MATCHES "-fsanitize")
    message(STATUS "vesk: the Python module is skipped: the interpreter does not load the sanitizer runtimes")
    return()
  endif()
  if(VESK_MISSING_PYTHON_PACKAGES)
    list(JOIN VESK_MISSING_PYTHON_PACKAGES " " VESK_MISSING_TEXT)
    message(STATUS "vesk: the Python module is skipped: missing Debian packages ${VESK_MISSING_TEXT}")
    return()
  endif()
  find_package(Python 3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python_FOUND)
    find_package(pybind11 CONFIG QUIET)
  endif()
  if(NOT Python_FOUND OR NOT pybind11_FOUND)
    message(STATUS "vesk: the Python module is skipped: no pybind11 and Python headers for ${VESK_PYTHON}")
    return()
  endif()
elseif(NOT VESK_BUILD_PYTHON)
  return()
endif()
find_package(Python 3 REQUIRED COMPONENTS Interpreter Development.Module)
find_package(pybind11 CONFIG REQUIRED)

# The extension is a shared object, so the static library it takes in must
# be position-independent code.
set_target_properties(vesk PROPERTIES POSITION_INDEPENDENT_CODE ON)

# No link-time optimisation or stripping: the library is linked as built.
pybind11_add_module(_vesk NO_EXTRAS python/vesk_module.cpp)
target_link_libraries(_vesk PRIVATE vesk $<BUILD_INTERFACE:vesk_flags>)
# The library's own rounding to 32 bits, for float64 inputs.
target_include_directories(_vesk PRIVATE ${PROJECT_SOURCE_DIR}/src)
find_package(Threads REQUIRED)
target_link_libraries(_vesk PRIVATE Threads::Threads)

# The build folder's python/ holds the whole module, importable with
# PYTHONPATH=<build>/python.
set(VESK_PYTHON_DIR ${PROJECT_BINARY_DIR}/python)
set_target_properties(_vesk PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VESK_PYTHON_DIR})
set(VESK_PYTHON_SOURCES ${PROJECT_SOURCE_DIR}/python/vesk.py ${PROJECT_SOURCE_DIR}/python/vesk.pyi)
add_custom_command(TARGET _vesk POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VESK_PYTHON_SOURCES} ${VESK_PYTHON_DIR})
add_custom_target(vesk_python_sources ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VESK_PYTHON_SOURCES} ${VESK_PYTHON_DIR}
  DEPENDS ${VESK_PYTHON_SOURCES}
  COMMENT "Copying the Python layer of vesk")

if(VESK_INSTALL)
  # The interpreter's own site-packages, as a path under its install base, so
  # that an install under any prefix puts the module where that prefix's
  # interpreter (or PYTHONPATH) finds it: /usr/local gives
  # /usr/local/lib/python3.11/dist-packages on Debian.
  execute_process(
    COMMAND ${Python_EXECUTABLE} -c
      "import os, sysconfig; p = sysconfig.get_paths(); print(os.path.relpath(p['platlib'], p['data']), end='')"
    OUTPUT_VARIABLE VESK_PYTHON_SITE RESULT_VARIABLE VESK_PYTHON_SITE_STATUS)
  if(NOT VESK_PYTHON_SITE_STATUS EQUAL 0 OR VESK_PYTHON_SITE STREQUAL "")
    message(FATAL_ERROR "Could not ask ${Python_EXECUTABLE} for its site-packages folder")
  endif()
  set(VESK_PYTHON_INSTALL_DIR ${VESK_PYTHON_SITE} CACHE STRING
      "Where cmake --install puts the Python module, under the install prefix")
  install(TARGETS _vesk LIBRARY DESTINATION ${VESK_PYTHON_INSTALL_DIR} COMPONENT python)
  install(FILES ${VESK_PYTHON_SOURCES} DESTINATION ${VESK_PYTHON_INSTALL_DIR} COMPONENT python)
endif()

if(VESK_BUILD_TESTS)
  # A pybind-free C++ program that gives the library's own bits for the
  # scenarios it reads, for the tests to hold the module against.
  add_executable(vesk_python_reference tests/python/reference_results.cpp)
  target_link_libraries(vesk_python_reference PRIVATE vesk vesk_flags)
  # The same for the residual statistics, and the C++ tests' synthetic recordings.
  add_executable(vesk_residual_reference tests/python/residual_reference.cpp tests/support/synthetic_recordings.cpp)
  target_include_directories(vesk_residual_reference PRIVATE tests)
  target_link_libraries(vesk_residual_reference PRIVATE vesk vesk_flags)

  add_test(NAME python
    COMMAND ${Python_EXECUTABLE} -m pytest -q -p no:cacheprovider ${PROJECT_SOURCE_DIR}/tests/python
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set_tests_properties(python PROPERTIES
    LABELS python TIMEOUT 900
    ENVIRONMENT "PYTHONPATH=${VESK_PYTHON_DIR};MPLBACKEND=Agg;VESK_TOOL=$<TARGET_FILE:vesk_tool>;VESK_REFERENCE=$<TARGET_FILE:vesk_python_reference>;VESK_RESIDUAL_REFERENCE=$<TARGET_FILE:vesk_residual_reference>;VESK_COEFFICIENTS=${PROJECT_SOURCE_DIR}/data/VESK_COEFS.TXT;VESK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endif()
