# `vesk plot`: figures of the model drawn with PLplot's cairo drivers, and
# a small program that runs the subcommand on its own.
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
target_link_libraries(vesk_plot PUBLIC vesk PkgConfig::PLPLOT PRIVATE vesk_flags)

add_executable(vesk_plot_tool src/tool/plot/plot_main.cpp)
target_link_libraries(vesk_plot_tool PRIVATE vesk_plot vesk_flags)
