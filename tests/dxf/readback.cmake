# Real drawings, read back by ezdxf: every drawing under $VORANDEL_SAMPLES translated for
# the five targets and checked by tests/dxf/readback.py. Without VORANDEL_SAMPLES the
# test reports itself skipped (exit code 77), so a fresh clone passes.
#
# Debian's python3 comes first: python3-ezdxf installs into its dist-packages, which a
# python3 found earlier on PATH (pyenv, a virtualenv) does not see. Set VORANDEL_PYTHON3
# to choose another interpreter.

find_program(VORANDEL_PYTHON3 NAMES python3 HINTS /usr/bin DOC "python3 that can import ezdxf")
if(NOT VORANDEL_PYTHON3)
  set(VORANDEL_PYTHON3 python3)
endif()

add_test(NAME dxf.readback
  COMMAND ${VORANDEL_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/readback.py
    --vorandel $<TARGET_FILE:vorandel>
    --work ${CMAKE_CURRENT_BINARY_DIR}/readback)
set_tests_properties(dxf.readback PROPERTIES
  LABELS readback
  SKIP_RETURN_CODE 77
  TIMEOUT 900)
