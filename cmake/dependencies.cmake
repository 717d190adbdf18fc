# Before any find_package() can stop the configure step with a call stack,
# ask the package list (through tools/setup/setup.sh, its one reader) which
# Debian packages this configuration needs and lacks. Sets
# VESK_MISSING_PACKAGES (needed, missing: the caller stops) and
# VESK_MISSING_PYTHON_PACKAGES (the Python module's: it is skipped).
#
# Off with -DVESK_CHECK_PACKAGES=OFF, for machines whose libraries come from
# elsewhere; skipped where dpkg cannot tell (not Debian) and in cross builds,
# whose libraries are not the build machine's packages.
option(VESK_CHECK_PACKAGES "Name the missing Debian packages before configuring" ON)
set(VESK_MISSING_PACKAGES "")
set(VESK_MISSING_PYTHON_PACKAGES "")

function(vesk_missing_packages out_variable)
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/tools/setup/setup.sh missing ${ARGN}
    OUTPUT_VARIABLE missing RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(packages "")
  if(status EQUAL 0 AND NOT missing STREQUAL "")
    string(REPLACE "\n" ";" packages "${missing}")
  endif()
  set(${out_variable} "${packages}" PARENT_SCOPE)
endfunction()

if(VESK_CHECK_PACKAGES AND PROJECT_IS_TOP_LEVEL AND NOT CMAKE_CROSSCOMPILING)
  set(VESK_NEEDED_PARTS "")
  if(VESK_BUILD_TABLES OR VESK_BUILD_TOOL)
    list(APPEND VESK_NEEDED_PARTS build)
  endif()
  if(VESK_BUILD_PLOT)
    list(APPEND VESK_NEEDED_PARTS plot)
  endif()
  if(VESK_BUILD_TESTS)
    list(APPEND VESK_NEEDED_PARTS tests)
  endif()
  if(VESK_MATRIX_TESTS OR VESK_BUILD_FUZZER)
    list(APPEND VESK_NEEDED_PARTS matrix)
  endif()
  if(VESK_NEEDED_PARTS)
    vesk_missing_packages(VESK_MISSING_PACKAGES ${VESK_NEEDED_PARTS})
  endif()
  if(VESK_BUILD_PYTHON STREQUAL "AUTO" OR VESK_BUILD_PYTHON)
    set(VESK_PYTHON_PARTS python)
    if(VESK_BUILD_TESTS)
      list(APPEND VESK_PYTHON_PARTS pytests)
    endif()
    vesk_missing_packages(VESK_MISSING_PYTHON_PACKAGES ${VESK_PYTHON_PARTS})
    # Asked for by name, the module is needed like the rest.
    if(NOT VESK_BUILD_PYTHON STREQUAL "AUTO")
      list(APPEND VESK_MISSING_PACKAGES ${VESK_MISSING_PYTHON_PACKAGES})
    endif()
  endif()
endif()

if(VESK_MISSING_PACKAGES)
  list(JOIN VESK_MISSING_PACKAGES " " VESK_MISSING_TEXT)
  message(NOTICE
    "\nvesk cannot be configured: these Debian packages are missing:\n"
    "    ${VESK_MISSING_TEXT}\n"
    "Add them with\n"
    "    sudo apt-get install --no-install-recommends ${VESK_MISSING_TEXT}\n"
    "or set everything up with the README's Quick start.\n")
endif()
