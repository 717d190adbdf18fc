# The main job: the table program on the shipped coefficient file, in a
# working folder of its own, after everything else is built; then where
# the results are and what to try next.
set(VESK_RUN_DIR ${PROJECT_BINARY_DIR}/run)
file(RELATIVE_PATH VESK_RUN_SHOWN ${PROJECT_SOURCE_DIR} ${VESK_RUN_DIR})
file(RELATIVE_PATH VESK_BUILD_SHOWN ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})

set(VESK_RUN_SUMMARY
  COMMAND ${CMAKE_COMMAND} -E echo ""
  COMMAND ${CMAKE_COMMAND} -E echo "The report:         ${VESK_RUN_SHOWN}/VESK_TABLES.OUT"
  COMMAND ${CMAKE_COMMAND} -E echo "The table program:  ${VESK_BUILD_SHOWN}/vesk_tables")
set(VESK_RUN_DEPENDS vesk_tables)
if(TARGET vesk_libm_agreement)
  list(APPEND VESK_RUN_DEPENDS vesk_libm_agreement)
endif()
if(TARGET vesk_tool)
  list(APPEND VESK_RUN_SUMMARY
    COMMAND ${CMAKE_COMMAND} -E echo "The tool:           ${VESK_BUILD_SHOWN}/vesk")
  list(APPEND VESK_RUN_DEPENDS vesk_tool)
endif()
if(TARGET _vesk)
  list(APPEND VESK_RUN_SUMMARY
    COMMAND ${CMAKE_COMMAND} -E echo "The Python module:  ${VESK_BUILD_SHOWN}/python  (PYTHONPATH=${VESK_BUILD_SHOWN}/python ${Python_EXECUTABLE} -c \"import vesk\")")
  list(APPEND VESK_RUN_DEPENDS _vesk vesk_python_sources)
endif()
if(TARGET vesk_tool)
  list(APPEND VESK_RUN_SUMMARY
    COMMAND ${CMAKE_COMMAND} -E echo ""
    COMMAND ${CMAKE_COMMAND} -E echo "Next, a response spectrum:  ${VESK_BUILD_SHOWN}/vesk spectrum --coefs data/VESK_COEFS.TXT --mw 7 --rrup 20 --rjb 18")
endif()

add_custom_target(run
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VESK_RUN_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/VESK_COEFS.TXT ${VESK_RUN_DIR}
  COMMAND ${CMAKE_COMMAND} -E chdir ${VESK_RUN_DIR} $<TARGET_FILE:vesk_tables>
  ${VESK_RUN_SUMMARY}
  DEPENDS ${VESK_RUN_DEPENDS}
  COMMENT "Running the table program on data/VESK_COEFS.TXT"
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  USES_TERMINAL
  VERBATIM)
