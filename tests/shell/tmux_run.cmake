# End to end in tmux: queue runs that show themselves, and the faults a new user meets
# (tmux/tmux_run.sh says what each scenario checks).
if(TARGET gendxf)
  foreach(scenario size)
    add_test(NAME shell_tmux_run_${scenario}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tmux/tmux_run.sh ${scenario}
                     $<TARGET_FILE:vorandel> $<TARGET_FILE:gendxf> ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
    # 77: tmux is not installed.
    set_tests_properties(shell_tmux_run_${scenario} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
  endforeach()
endif()
