# The benchmark's drawing generator: the same arguments give the same bytes, the drawing has
# the expected frame, and the translator takes it for every target, ending with the EOF group.
#
# Included by tests/CMakeLists.txt, this file registers the test; run with -P, it is the test.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  if(NOT TARGET gendxf)
    return()
  endif()
  add_test(NAME bench.gendxf
    COMMAND ${CMAKE_COMMAND}
      -DGENDXF=$<TARGET_FILE:gendxf>
      -DVORANDEL=$<TARGET_FILE:vorandel>
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/bench_gendxf
      -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(bench.gendxf PROPERTIES LABELS bench TIMEOUT 120)
  return()
endif()

# file(READ) without HEX drops carriage returns, so byte patterns are compared as hexadecimal.
function(find_bytes hexdata text result)
  string(HEX "${text}" needle)
  string(FIND "${hexdata}" "${needle}" at)
  set(${result} ${at} PARENT_SCOPE)
endfunction()

function(ends_with file text result)
  file(SIZE ${file} size)
  string(LENGTH "${text}" length)
  math(EXPR offset "${size} - ${length}")
  file(READ ${file} tail OFFSET ${offset} HEX)
  string(HEX "${text}" expected)
  if(tail STREQUAL expected)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(generate megabytes file)
  execute_process(COMMAND ${GENDXF} ${megabytes} ${file} ${ARGN} RESULT_VARIABLE rc)
  if(NOT (rc EQUAL 0))
    message(FATAL_ERROR "gendxf ${megabytes} ${file} ${ARGN} exited with ${rc}")
  endif()
endfunction()

get_filename_component(VORANDEL ${VORANDEL} ABSOLUTE)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

generate(1 ${WORK}/BENCH.DXF)
generate(1 ${WORK}/AGAIN.DXF)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/BENCH.DXF ${WORK}/AGAIN.DXF
  RESULT_VARIABLE differ)
if(NOT (differ EQUAL 0))
  message(FATAL_ERROR "two runs of gendxf 1 wrote different files")
endif()

file(SIZE ${WORK}/BENCH.DXF size)
if(NOT (size GREATER_EQUAL 1000000 AND size LESS 1100000))
  message(FATAL_ERROR "gendxf 1 wrote ${size} bytes")
endif()
file(READ ${WORK}/BENCH.DXF drawing HEX)
find_bytes("${drawing}" "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  9\r\n$ACADVER\r\n  1\r\nAC1009\r\n" at)
if(NOT (at GREATER -1))
  message(FATAL_ERROR "no HEADER with $ACADVER AC1009")
endif()
foreach(part "  2\r\nTABLES\r\n" "  2\r\nBLOCKS\r\n" "  2\r\nENTITIES\r\n" "  0\r\nPOLYLINE\r\n"
             "  0\r\nVERTEX\r\n" "  0\r\nSEQEND\r\n" "  0\r\nATTRIB\r\n" "  0\r\nDIMENSION\r\n"
             "  0\r\n3DFACE\r\n" "1001\r\n" " 67\r\n     1\r\n" "210\r\n")
  find_bytes("${drawing}" "${part}" at)
  if(NOT (at GREATER -1))
    message(FATAL_ERROR "the drawing lacks ${part}")
  endif()
endforeach()
ends_with(${WORK}/BENCH.DXF "  0\r\nENDSEC\r\n  0\r\nEOF\r\n" ending)
if(NOT ending)
  message(FATAL_ERROR "the drawing does not end with ENDSEC and EOF")
endif()

generate(0.2 ${WORK}/LF.DXF --lf)
file(READ ${WORK}/LF.DXF head LIMIT 200 HEX)
find_bytes("${head}" "\r" cr)
find_bytes("${head}" "  0\nSECTION\n  2\nHEADER\n" at)
if(NOT (cr EQUAL -1 AND at GREATER -1))
  message(FATAL_ERROR "--lf still writes CR LF")
endif()

set(marker_1 AC1002)
set(marker_2 AC1003)
set(marker_3 AC1004)
set(marker_4 AC1006)
foreach(target 1 2 3 4)
  file(REMOVE ${WORK}/BENCH$.DXF)
  execute_process(COMMAND ${VORANDEL} ${target} BENCH WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE report)
  if(NOT (rc EQUAL 0))
    message(FATAL_ERROR "vorandel ${target} BENCH exited with ${rc}: ${report}")
  endif()
  if(NOT (EXISTS ${WORK}/BENCH$.DXF))
    message(FATAL_ERROR "vorandel ${target} BENCH wrote no BENCH$.DXF")
  endif()
  file(READ ${WORK}/BENCH$.DXF translated HEX)
  find_bytes("${translated}" "  9\r\n$ACADVER\r\n  1\r\n${marker_${target}}\r\n" at)
  if(NOT (at GREATER -1))
    message(FATAL_ERROR "target ${target}: no version marker ${marker_${target}}")
  endif()
  find_bytes("${translated}" "$EXTMIN" at)
  if(NOT (at EQUAL -1))
    message(FATAL_ERROR "target ${target}: $EXTMIN was kept")
  endif()
  ends_with(${WORK}/BENCH$.DXF "  0\r\nEOF\r\n" ending)
  if(NOT ending)
    message(FATAL_ERROR "target ${target}: the output does not end with EOF")
  endif()
endforeach()

# The Release 2018 drawing: the same bytes again, the newer frame, and targets 5 and 3 take it
# with the report line on standard error.
generate(1 ${WORK}/NEWER.DXF --newer)
generate(1 ${WORK}/AGAIN.DXF --newer)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/NEWER.DXF ${WORK}/AGAIN.DXF
  RESULT_VARIABLE differ)
if(NOT (differ EQUAL 0))
  message(FATAL_ERROR "two runs of gendxf 1 --newer wrote different files")
endif()
file(READ ${WORK}/NEWER.DXF drawing HEX)
foreach(part "  1\r\nAC1032\r\n" "  2\r\nCLASSES\r\n" "  2\r\nBLOCK_RECORD\r\n" "  2\r\nOBJECTS\r\n"
             "  0\r\nLWPOLYLINE\r\n" " 42\r\n" "100\r\nAcDbPolyline\r\n" "330\r\n")
  find_bytes("${drawing}" "${part}" at)
  if(NOT (at GREATER -1))
    message(FATAL_ERROR "the Release 2018 drawing lacks ${part}")
  endif()
endforeach()
foreach(target 5 3)
  file(REMOVE ${WORK}/NEWER$.DXF)
  execute_process(COMMAND ${VORANDEL} ${target} NEWER WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE said)
  if(NOT (rc EQUAL 0) OR NOT (said MATCHES "^NEWER.DXF: Release 2018 drawing; converted [0-9]+ LWPOLYLINE"))
    message(FATAL_ERROR "vorandel ${target} NEWER exited with ${rc}: ${said}")
  endif()
  ends_with(${WORK}/NEWER$.DXF "  0\r\nEOF\r\n" ending)
  if(NOT ending)
    message(FATAL_ERROR "target ${target}: the Release 2018 drawing's output does not end with EOF")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
