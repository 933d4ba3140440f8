# End to end in tmux: the terminal backend under a real terminal, driven by send-keys
# and read back by capture-pane. keyecho stands in for the program's key loop.
add_executable(keyecho ${CMAKE_CURRENT_LIST_DIR}/tmux/keyecho.cpp)
target_link_libraries(keyecho PRIVATE vorandel_term)
if(TARGET test_platform)
  add_dependencies(test_platform keyecho)  # building the platform tests builds it too
endif()
add_test(NAME platform_tmux_console
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tmux/tmux_console.sh $<TARGET_FILE:keyecho>)
# 77: tmux is not installed.
set_tests_properties(platform_tmux_console PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
