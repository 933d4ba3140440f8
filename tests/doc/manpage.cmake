# The manual page renders without a warning.
find_program(GROFF groff)
if(GROFF)
  add_test(NAME doc.manpage
    COMMAND sh -c "out=$(${GROFF} -ww -man -Tutf8 -z '${PROJECT_SOURCE_DIR}/doc/vorandel.1' 2>&1); [ -z \"$out\" ] || { echo \"$out\"; exit 1; }")
else()
  add_test(NAME doc.manpage COMMAND sh -c "echo 'groff is not installed: manual page not checked'; exit 77")
  set_tests_properties(doc.manpage PROPERTIES SKIP_RETURN_CODE 77)
endif()
set_tests_properties(doc.manpage PROPERTIES TIMEOUT 60)
