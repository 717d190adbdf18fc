# `vesk plot`: figures of the model drawn with PLplot's cairo drivers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PLPLOT REQUIRED IMPORTED_TARGET plplot-c++ plplot)
find_path(VESK_CLI11_INCLUDE CLI/CLI.hpp REQUIRED)

add_library(vesk_plot STATIC
  src/tool/plot/plot_command.cpp
  src/tool/plot/figures.cpp
  src/tool/plot/data_file.cpp
  src/tool/plot/render.cpp
  src/tool/plot/report_reader.cpp)
target_include_directories(vesk_plot PUBLIC ${PROJECT_SOURCE_DIR}/src ${VESK_CLI11_INCLUDE})
target_link_libraries(vesk_plot PUBLIC vesk vesk_tool_objects PkgConfig::PLPLOT PRIVATE vesk_flags)
target_link_libraries(vesk_tool PRIVATE vesk_plot)
