# End to end in tmux: the built program in an 80x25 terminal, driven by send-keys and
# read back by capture-pane, over scratch directories of drawings.
#   queue_tmux_select     F1 with answers: the dialogue, the queue panel, PLOT.LIS
#   queue_tmux_translate  F4, the options, F2 over three drawings (one truncated)
foreach(scenario select translate)
  add_test(NAME queue_tmux_${scenario}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tmux/tmux_queue.sh ${scenario}
                   $<TARGET_FILE:vorandel> ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
  # 77: tmux is not installed.
  set_tests_properties(queue_tmux_${scenario} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()

# A signal in the middle of a queue run: the terminal restored, no work files left.
foreach(sig TERM HUP)
  add_test(NAME queue_tmux_signal_${sig}
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tmux/tmux_signals.sh ${sig} $<TARGET_FILE:vorandel>)
  set_tests_properties(queue_tmux_signal_${sig} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()

# Two consoles in one folder, each with its own queue.
add_test(NAME queue_tmux_consoles
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tmux/tmux_consoles.sh $<TARGET_FILE:vorandel>
                 ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
set_tests_properties(queue_tmux_consoles PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
