# End to end in tmux: the built program's interactive mode in a real terminal, driven by
# send-keys and read back by capture-pane, compared with the screens screendump draws
# on the headless backend.
add_executable(screendump ${CMAKE_CURRENT_LIST_DIR}/tmux/screendump.cpp)
target_link_libraries(screendump PRIVATE vorandel_shell vorandel_headless)
if(TARGET test_shell)
  add_dependencies(test_shell screendump)  # building the shell tests builds it too
endif()
add_test(NAME shell_tmux_interactive
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tmux/tmux_interactive.sh
                 $<TARGET_FILE:vorandel> $<TARGET_FILE:screendump>)
# 77: tmux is not installed.
set_tests_properties(shell_tmux_interactive PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 240)
