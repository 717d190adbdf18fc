# The table program: its file layer, failure path and driver over the
# library. The tests also build it over a file layer that fails any one
# operation on request.
add_library(vesk_tables_objects OBJECT
  src/io/file.cpp
  src/io/console.cpp
  src/io/units.cpp
  src/failure/report_text.cpp
  src/failure/message_file.cpp
  src/failure/report_failure.cpp
  src/failure/program_end.cpp
  src/tables/evaluate_ground_motion.cpp
  src/tables/write_tables.cpp)
target_include_directories(vesk_tables_objects PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vesk_tables_objects PUBLIC vesk vesk_flags)

add_library(vesk_tables_library STATIC $<TARGET_OBJECTS:vesk_tables_objects> src/io/no_faults.cpp)
target_link_libraries(vesk_tables_library PUBLIC vesk_tables_objects)

add_executable(vesk_tables src/tables/main.cpp)
target_link_libraries(vesk_tables PRIVATE vesk_tables_library)

# A release program linked wholly statically starts without the dynamic
# loader: no libraries to map, no symbols to look up on every start. Other
# builds keep the C library shared but the C++ runtime linked in; builds
# with sanitizers or coverage stay dynamic, as their runtimes expect.
string(TOUPPER "${CMAKE_BUILD_TYPE}" VESK_BUILD_TYPE)
set(VESK_ALL_FLAGS "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${VESK_BUILD_TYPE}} ${CMAKE_EXE_LINKER_FLAGS}")
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT VESK_ALL_FLAGS MATCHES "-fsanitize|--coverage|-fprofile")
  if(VESK_BUILD_TYPE STREQUAL "RELEASE")
    target_link_options(vesk_tables PRIVATE -static)
  else()
    target_link_options(vesk_tables PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endif()

# The message file travels with the executable, so that the failure path
# finds it along PATH once the program is installed.
add_custom_command(TARGET vesk_tables POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          ${PROJECT_SOURCE_DIR}/data/VESK_TABLES.MSG $<TARGET_FILE_DIR:vesk_tables>)
