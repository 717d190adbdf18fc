# `vesk plot`: figures of the model drawn with PLplot's cairo drivers, built
# into the tool.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PLPLOT REQUIRED IMPORTED_TARGET plplot-c++ plplot)
find_path(VESK_CLI11_INCLUDE CLI/CLI.hpp REQUIRED)

add_library(vesk_plot_library STATIC
  src/tool/plot/plot_command.cpp
  src/tool/plot/figures.cpp
  src/tool/plot/hazard_figures.cpp
  src/tool/plot/residual_figures.cpp
  src/tool/plot/data_file.cpp
  src/tool/plot/render.cpp
  src/tool/plot/report_reader.cpp)
target_include_directories(vesk_plot_library PUBLIC ${PROJECT_SOURCE_DIR}/src ${VESK_CLI11_INCLUDE})
target_link_libraries(vesk_plot_library PUBLIC vesk vesk_tool_library PkgConfig::PLPLOT PRIVATE vesk_flags)

# The leak checker's hooks go into the program itself: nothing would pull
# them out of a static library.
target_sources(vesk_tool PRIVATE src/tool/plot/leak_checker.cpp)
target_link_libraries(vesk_tool PRIVATE vesk_plot_library)
target_compile_definitions(vesk_tool PRIVATE VESK_WITH_PLOT)
