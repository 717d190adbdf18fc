# Who may include what, checked over the source tree (cmake -P, with
# SOURCE_DIR set):
# - the public headers (include/vesk) include only each other and the
#   standard library, so that an installed copy stands alone;
# - the tool (src/tool) and the Python binding use the library through its
#   public headers only, never the core's private ones;
# - code outside src/ (tests, benchmarks, fuzzers, tools, examples) reaches
#   the core's internals only through core/internal.h.
cmake_minimum_required(VERSION 3.25)

set(faults "")
# Every quoted include of the files matching `patterns` that matches
# `refused` and is not one of `allowed` is a fault.
function(check_includes patterns refused allowed message)
  foreach(pattern IN LISTS patterns)
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${SOURCE_DIR}/${pattern}")
    foreach(file IN LISTS files)
      file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
        if(included MATCHES "${refused}" AND NOT included IN_LIST allowed)
          file(RELATIVE_PATH where "${SOURCE_DIR}" "${file}")
          list(APPEND faults "${where} includes \"${included}\": ${message}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

check_includes("include/vesk/*.h;include/vesk/*.h.in" "^" "" "a public header includes only the standard library and vesk/ headers")
list(FILTER faults EXCLUDE REGEX "includes \"vesk/[a-z_]+\\.h\"")
check_includes("src/tool/*.h;src/tool/*.cpp;python/*.cpp" "^core/" "" "the tool and the binding use the public headers only")
check_includes("tests/*.h;tests/*.cpp;bench/*.cpp;fuzz/*.cpp;tools/*.cpp;examples/*.cpp" "^core/" "core/internal.h"
               "outside src/, the core's internals come through core/internal.h")

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes across a boundary:\n  ${text}")
endif()
message(STATUS "Every include stays within its boundary")
