# The 64-bit Windows build: the bridge for 64-bit terminals (MetaTrader 5
# loads only 64-bit libraries), from the same source as the 32-bit one, and
# its tests. It is named quorbridge64.dll, and the 64-bit expert advisor
# imports it by that name: a 32-bit quorbridge.dll dropped into a 64-bit
# terminal's folder (or the other way round) is never taken for it.
set(bridge_file quorbridge64.dll)

# The export table is the 32-bit one's without the stdcall decorations,
# which 64-bit code does not have: the same names, RunThread under its
# decorated name only. Made from bridge/quorbridge.def at configure time, so
# an export added there comes to both builds.
set(bridge_def_source ${CMAKE_SOURCE_DIR}/bridge/quorbridge.def)
set(bridge_def ${CMAKE_BINARY_DIR}/generated/quorbridge64.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${bridge_def_source})
file(READ ${bridge_def_source} def_text)
string(REGEX REPLACE "LIBRARY[ \t]+quorbridge" "LIBRARY quorbridge64" def_text "${def_text}")
string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)@[0-9]+" "\\1" def_text "${def_text}")
file(WRITE ${bridge_def} "${def_text}")

add_library(quorbridge SHARED ${CMAKE_SOURCE_DIR}/bridge/quorbridge.cpp ${bridge_def})
set_target_properties(quorbridge PROPERTIES PREFIX "" OUTPUT_NAME quorbridge64)
target_link_libraries(quorbridge PRIVATE bridge_core ws2_32 shell32)

# The 32-bit panel, which the 64-bit bridge starts as well: the 64-bit tests
# run it from the 32-bit build's bin/ (build that first: cmake --preset win32
# && cmake --build --preset win32).
set(QUORVEX_PANEL_EXE ${CMAKE_SOURCE_DIR}/build/win32/bin/QuorvexNew.exe CACHE FILEPATH
    "The 32-bit panel program the 64-bit tests start")
if(NOT EXISTS ${QUORVEX_PANEL_EXE})
  message(STATUS "No 32-bit panel at ${QUORVEX_PANEL_EXE} yet: build the win32 preset before the 64-bit tests")
endif()
add_custom_command(
  OUTPUT ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/QuorvexNew.exe
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUORVEX_PANEL_EXE} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/
  DEPENDS ${QUORVEX_PANEL_EXE}
  VERBATIM)
add_custom_target(panel32 DEPENDS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/QuorvexNew.exe)

add_subdirectory(tools)
add_subdirectory(tests/win32)
