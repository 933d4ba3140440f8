# Newer entities (curves, texts, fills, leaders, meshes) written by ezdxf, translated for
# every target and read back: geometry checked as geometry (tests/dxf/newer_geometry.py).
# The drawings of $VORANDEL_SAMPLES/newer are translated too when it is set.
find_program(VORANDEL_PYTHON3 NAMES python3 HINTS /usr/bin DOC "python3 that can import ezdxf")
if(NOT VORANDEL_PYTHON3)
  set(VORANDEL_PYTHON3 python3)
endif()

add_test(NAME dxf.newer_geometry
  COMMAND ${VORANDEL_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/newer_geometry.py
    --vorandel $<TARGET_FILE:vorandel>
    --work ${CMAKE_CURRENT_BINARY_DIR}/newer_geometry)
set_tests_properties(dxf.newer_geometry PROPERTIES LABELS readback TIMEOUT 600)
