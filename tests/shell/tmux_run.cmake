# End to end in tmux: queue runs that show themselves, and the faults a new user meets
# (tmux/tmux_run.sh says what each scenario checks).
# The replay of what the terminal received needs Debian's python3 with python3-pyte
# (VORANDEL_PYTHON3, as for the read-back test); without it that scenario is skipped.
find_program(VORANDEL_PYTHON3 NAMES python3 HINTS /usr/bin DOC "python3 that can import ezdxf")
if(TARGET gendxf)
  foreach(scenario size record stop typeahead names perms)
    add_test(NAME shell_tmux_run_${scenario}
             COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tmux/tmux_run.sh ${scenario}
                     $<TARGET_FILE:vorandel> $<TARGET_FILE:gendxf> ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
    # 77: tmux is not installed.
    set_tests_properties(shell_tmux_run_${scenario} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
                         ENVIRONMENT "PYTHON3=${VORANDEL_PYTHON3}")
  endforeach()
endif()
