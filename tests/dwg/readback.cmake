# Drawing files under $VORANDEL_SAMPLES/dwg translated from the command line and read back
# by ezdxf (tests/dwg/readback.py); skipped (exit code 77) without VORANDEL_SAMPLES.
find_program(VORANDEL_PYTHON3 NAMES python3 HINTS /usr/bin DOC "python3 that can import ezdxf")
if(NOT VORANDEL_PYTHON3)
  set(VORANDEL_PYTHON3 python3)
endif()
add_test(NAME dwg.readback
  COMMAND ${VORANDEL_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/readback.py
    --vorandel $<TARGET_FILE:vorandel>
    --work ${CMAKE_CURRENT_BINARY_DIR}/dwg-readback)
set_tests_properties(dwg.readback PROPERTIES
  LABELS readback
  SKIP_RETURN_CODE 77
  TIMEOUT 300)
