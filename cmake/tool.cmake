# vesk, the command-line tool over the library: scenarios, spectrum,
# trellis, tables, check, distances, map, hazard, ruptures and residuals.
find_package(CLI11 CONFIG REQUIRED)
find_package(nlohmann_json CONFIG REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

# The subcommands and what they share, without main(): for the program, the
# tests, the benchmarks and the fuzzer.
add_library(vesk_tool_library STATIC
  src/tool/command.cpp
  src/tool/number_text.cpp
  src/tool/output.cpp
  src/tool/no_write_faults.cpp
  src/tool/csv_reader.cpp
  src/tool/progress.cpp
  src/tool/stop_signals.cpp
  src/tool/validity_ranges.cpp
  src/tool/coefficient_loading.cpp
  src/tool/interpolated_periods.cpp
  src/tool/scenario_options.cpp
  src/tool/scenario_screen.cpp
  src/tool/sweep_options.cpp
  src/tool/scenario_csv.cpp
  src/tool/scenario_blocks.cpp
  src/tool/rupture_file.cpp
  src/tool/site_csv.cpp
  src/tool/site_blocks.cpp
  src/tool/streamed_input.cpp
  src/tool/scenarios.cpp
  src/tool/spectrum.cpp
  src/tool/trellis.cpp
  src/tool/tables.cpp
  src/tool/check.cpp
  src/tool/distances.cpp
  src/tool/map.cpp
  src/tool/file_digest.cpp
  src/tool/info.cpp
  src/tool/hazard.cpp
  src/tool/ruptures.cpp
  src/tool/residuals.cpp)
target_include_directories(vesk_tool_library PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(vesk_tool_library
  PUBLIC vesk CLI11::CLI11 Threads::Threads
  PRIVATE nlohmann_json::nlohmann_json OpenSSL::Crypto $<BUILD_INTERFACE:vesk_flags>)

# Where the installed demonstration coefficient file is, for the message
# that the default file is missing.
include(GNUInstallDirs)
set_source_files_properties(src/tool/coefficient_loading.cpp PROPERTIES
  COMPILE_DEFINITIONS "VESK_INSTALLED_COEFFICIENT_FILE=\"${CMAKE_INSTALL_FULL_DATADIR}/vesk/VESK_COEFS.TXT\"")

add_executable(vesk_tool src/tool/main.cpp)
set_target_properties(vesk_tool PROPERTIES OUTPUT_NAME vesk)
target_link_libraries(vesk_tool PRIVATE vesk_tool_library vesk $<BUILD_INTERFACE:vesk_flags>)
