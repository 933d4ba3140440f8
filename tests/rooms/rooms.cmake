# The rooms depend downward only: scripts/check-rooms over the source tree, and over a
# small tree with one include pointing up, which it must refuse.
#
# Included by tests/CMakeLists.txt, this file registers the tests; run with -P, it is the
# second test.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  add_test(NAME rooms.includes COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-rooms ${PROJECT_SOURCE_DIR})
  add_test(NAME rooms.refuses_upward
    COMMAND ${CMAKE_COMMAND}
      -DCHECK=${PROJECT_SOURCE_DIR}/scripts/check-rooms
      -DPLATFORM_LIST=${PROJECT_SOURCE_DIR}/src/platform/CMakeLists.txt
      -DWORK=${CMAKE_CURRENT_BINARY_DIR}/rooms_upward
      -P ${CMAKE_CURRENT_LIST_FILE})
  set_tests_properties(rooms.includes rooms.refuses_upward PROPERTIES LABELS rooms TIMEOUT 60)
  return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/src/platform ${WORK}/src/dxf ${WORK}/src/queue)
configure_file(${PLATFORM_LIST} ${WORK}/src/platform/CMakeLists.txt COPYONLY)
file(WRITE ${WORK}/src/platform/console.h "#pragma once\n")
file(WRITE ${WORK}/src/platform/dostext.h "#pragma once\n")
file(WRITE ${WORK}/src/queue/queue.h "#pragma once\n#include \"dxf/stream.h\"\n#include \"platform/console.h\"\n")
file(WRITE ${WORK}/src/dxf/stream.h "#pragma once\n#include \"platform/dostext.h\"\n")
file(WRITE ${WORK}/src/dxf/CMakeLists.txt "target_link_libraries(vorandel_dxf PUBLIC vorandel_text Threads::Threads)\n")
execute_process(COMMAND ${CHECK} ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT (rc EQUAL 0))
  message(FATAL_ERROR "a tree of downward includes was refused: ${out}")
endif()

# The engine reaching for the terminal (by an include and by a link), and the text part
# reaching for the queue.
file(WRITE ${WORK}/src/dxf/stream.h "#pragma once\n#include \"platform/console.h\"\n")
file(WRITE ${WORK}/src/dxf/CMakeLists.txt "\ntarget_link_libraries(vorandel_dxf PUBLIC vorandel_term)\n")
file(WRITE ${WORK}/src/platform/dostext.h "#pragma once\n#include \"queue/queue.h\"\n")
execute_process(COMMAND ${CHECK} ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "check-rooms let upward includes pass")
endif()
foreach(expected "src/dxf/stream.h:2: includes platform/console.h" "src/platform/dostext.h:2: includes queue/queue.h"
                 "src/dxf/CMakeLists.txt:2: room 'dxf' links vorandel_term")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "check-rooms did not name '${expected}':\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
