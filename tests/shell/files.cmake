# The command line against a hostile folder and a kill, as scripts over the built program.
#   shell_files_swap  the output name swapped between a file and a link to the input
#                     during 1,000 translations (VORANDEL_SWAP_RUNS=10000 for the full figure)
#   shell_files_kill  SIGKILL, SIGTERM, SIGINT, SIGHUP in the middle of a 200 MB drawing
#   shell_files_spill a 200 MB POLYLINE header and a 200 MB VERTEX in 64 MiB of address space
#   shell_files_longline a 200 MB value line in each place a filter treats it, in 64 MiB
# Label "heavy": they take a few seconds each and up to 450 MB of the build folder.
add_test(NAME shell_files_swap
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/files/swap.sh $<TARGET_FILE:vorandel> ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(shell_files_swap PROPERTIES LABELS heavy TIMEOUT 120)
if(TARGET gendxf)
  add_test(NAME shell_files_kill
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/files/kill.sh $<TARGET_FILE:vorandel> $<TARGET_FILE:gendxf>
                   ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(shell_files_kill PROPERTIES LABELS heavy TIMEOUT 240)
endif()
# Under the address sanitizer a bound on memory means nothing (77: skipped).
add_test(NAME shell_files_spill
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/files/spill.sh $<TARGET_FILE:vorandel> ${CMAKE_CURRENT_BINARY_DIR}
                 200 $<BOOL:${VORANDEL_SANITIZE}>)
set_tests_properties(shell_files_spill PROPERTIES LABELS heavy TIMEOUT 240 SKIP_RETURN_CODE 77)
add_test(NAME shell_files_longline
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/files/longline.sh $<TARGET_FILE:vorandel> ${CMAKE_CURRENT_BINARY_DIR}
                 200 $<BOOL:${VORANDEL_SANITIZE}>)
set_tests_properties(shell_files_longline PROPERTIES LABELS heavy TIMEOUT 240 SKIP_RETURN_CODE 77)
