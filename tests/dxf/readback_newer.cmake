# Newer drawings, read back by ezdxf: every drawing under $VORANDEL_SAMPLES/newer translated
# for the five targets and checked by tests/dxf/readback_newer.py (the Release 12 scan, ezdxf's
# readfile, LWPOLYLINE geometry). Without VORANDEL_SAMPLES the test reports itself skipped.
find_program(VORANDEL_PYTHON3 NAMES python3 HINTS /usr/bin DOC "python3 that can import ezdxf")
if(NOT VORANDEL_PYTHON3)
  set(VORANDEL_PYTHON3 python3)
endif()

add_test(NAME dxf.readback_newer
  COMMAND ${VORANDEL_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/readback_newer.py
    --vorandel $<TARGET_FILE:vorandel>
    --work ${CMAKE_CURRENT_BINARY_DIR}/readback_newer
    --jobs 4)
set_tests_properties(dxf.readback_newer PROPERTIES
  LABELS readback
  SKIP_RETURN_CODE 77
  TIMEOUT 600)
