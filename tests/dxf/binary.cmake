# The binary-input tests of test_dxf write drawings as ASCII and binary DXF with ezdxf
# (tests/dxf/ezdxf_twins.py); they skip themselves where python3 cannot import it.
# Debian's python3 comes first, as for the read-back test.
find_program(VORANDEL_PYTHON3 NAMES python3 HINTS /usr/bin DOC "python3 that can import ezdxf")
if(NOT VORANDEL_PYTHON3)
  set(VORANDEL_PYTHON3 python3)
endif()
target_compile_definitions(test_dxf PRIVATE
  VORANDEL_PYTHON3_PATH="${VORANDEL_PYTHON3}"
  VORANDEL_EZDXF_TWINS="${CMAKE_CURRENT_LIST_DIR}/ezdxf_twins.py")
