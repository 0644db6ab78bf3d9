# The Windows builds (32-bit: everything; 64-bit: the bridge): deliverables in
# bin/, tests run under Wine.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# ctest runs every Windows program through this wrapper (private prefix,
# one wineserver, Xvfb when there is no display).
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
# No link time in the PE headers: the same sources give the same files.
add_link_options(-Wl,--no-insert-timestamp)
# Release binaries carry no symbols.
add_link_options($<$<CONFIG:Release>:-s>)

# The 64-bit build holds the bridge for 64-bit terminals, the MetaTrader 5
# terminal simulator and their tests.
if(QUORVEX_WIN64)
  include(${CMAKE_SOURCE_DIR}/cmake/windows64.cmake)
  return()
endif()
set(bridge_file quorbridge.dll)

# The control classes, shared by the panel and the widget tests.
add_library(widgets STATIC
  panel/widgets/control.cpp
  panel/widgets/label.cpp
  panel/widgets/button.cpp
  panel/widgets/edit.cpp
  panel/widgets/text_line.cpp
  panel/widgets/kept_frame.cpp
)
target_include_directories(widgets PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(widgets PUBLIC quorvex_core user32 gdi32)

# The depth-of-market ladder control, on the feed client.
add_library(ladder STATIC panel/dom/ladder.cpp panel/dom/ladder_trading.cpp)
target_link_libraries(ladder PUBLIC widgets depth_feed)

# The panel controller with its layout, link server and extra panel: the
# program below, and the tests that run a controller in their own process.
add_library(panel_app STATIC
  panel/app/startup.cpp
  panel/app/tcpip_server.cpp
  panel/app/quorvex_window.cpp
  panel/app/main_layout.cpp
  panel/extra/extra_panel.cpp
)
target_link_libraries(panel_app PUBLIC quorvex_core widgets ladder ws2_32 gdi32 user32)

add_executable(QuorvexNew WIN32
  panel/app/main.cpp
  panel/widgets/skin/skin.rc
)
target_link_libraries(QuorvexNew PRIVATE panel_app)

# The terminal bridge, loaded by the terminal's expert advisor.
add_library(quorbridge SHARED bridge/quorbridge.cpp bridge/quorbridge.def)
set_target_properties(quorbridge PROPERTIES PREFIX "")
target_link_libraries(quorbridge PRIVATE bridge_core ws2_32 shell32)

# The 64-bit bridge for the package, made in the 64-bit build (build/win64,
# configured here with its preset when it is missing).
set(bridge64 ${CMAKE_SOURCE_DIR}/build/win64/bin/quorbridge64.dll)
add_custom_target(bridge64
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/build_bridge64.sh ${CMAKE_COMMAND}
  BYPRODUCTS ${bridge64}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  VERBATIM)

# The release package, laid out as the files go into the terminals: for
# MetaTrader 4 the expert advisor's source and the 32-bit bridge for the data
# folder's MQL4, the panel for experts\libraries below the program folder;
# for MetaTrader 5 the 64-bit bridge with the panel beside it for the data
# folder's MQL5\Libraries; and the install note. Zipped with fixed times and
# no extra attributes, so that the same build gives the same bytes.
set(release_dir ${CMAKE_BINARY_DIR}/release)
set(release_zip ${CMAKE_BINARY_DIR}/quorvex-release.zip)
set(release_experts ${CMAKE_SOURCE_DIR}/terminal/QuorvexPanel.mq4 ${CMAKE_SOURCE_DIR}/terminal/quorvex_panel.mqh
    ${CMAKE_SOURCE_DIR}/terminal/qp_text.mqh ${CMAKE_SOURCE_DIR}/terminal/qp_state.mqh
    ${CMAKE_SOURCE_DIR}/terminal/qp_orders.mqh ${CMAKE_SOURCE_DIR}/terminal/qp_care.mqh
    ${CMAKE_SOURCE_DIR}/terminal/qp4_terminal.mqh ${CMAKE_SOURCE_DIR}/terminal/qp_common.mqh
    ${CMAKE_SOURCE_DIR}/terminal/qp_panel.mqh ${CMAKE_SOURCE_DIR}/terminal/qp_wait.mqh
    ${CMAKE_SOURCE_DIR}/terminal/qp_link.mqh)
# The MQL5 expert advisor's files for MQL5/Experts, as sources and as package paths.
set(release_mql5_names QuorvexPanel.mq5 quorvex_panel5.mqh qp_text.mqh qp_state.mqh qp5_terminal.mqh qp_common.mqh
    qp5_orders.mqh qp5_care.mqh qp_panel.mqh qp_wait.mqh qp_link.mqh qp_depth.mqh)
set(release_mql5_experts)
set(release_mql5_files)
foreach(name IN LISTS release_mql5_names)
  list(APPEND release_mql5_experts ${CMAKE_SOURCE_DIR}/terminal/${name})
  list(APPEND release_mql5_files MQL5/Experts/${name})
endforeach()
set(copy_mql5_experts)
if(release_mql5_experts)
  set(copy_mql5_experts COMMAND ${CMAKE_COMMAND} -E copy ${release_mql5_experts} ${release_dir}/MQL5/Experts/)
endif()
set(release_files INSTALL.txt MQL4/Experts/QuorvexPanel.mq4 MQL4/Experts/quorvex_panel.mqh MQL4/Experts/qp_text.mqh
    MQL4/Experts/qp_state.mqh MQL4/Experts/qp_orders.mqh MQL4/Experts/qp_care.mqh MQL4/Experts/qp4_terminal.mqh
    MQL4/Experts/qp_common.mqh MQL4/Experts/qp_panel.mqh MQL4/Experts/qp_wait.mqh MQL4/Experts/qp_link.mqh MQL4/Libraries/quorbridge.dll
    experts/libraries/QuorvexNew.exe ${release_mql5_files} MQL5/Libraries/quorbridge64.dll
    MQL5/Libraries/QuorvexNew.exe)
add_custom_command(
  OUTPUT ${release_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${release_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${release_dir}/MQL4/Experts ${release_dir}/MQL4/Libraries
          ${release_dir}/experts/libraries ${release_dir}/MQL5/Experts ${release_dir}/MQL5/Libraries
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/INSTALL.txt ${release_dir}/
  COMMAND ${CMAKE_COMMAND} -E copy ${release_experts} ${release_dir}/MQL4/Experts/
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quorbridge> ${release_dir}/MQL4/Libraries/
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:QuorvexNew> ${release_dir}/experts/libraries/
  ${copy_mql5_experts}
  COMMAND ${CMAKE_COMMAND} -E copy ${bridge64} $<TARGET_FILE:QuorvexNew> ${release_dir}/MQL5/Libraries/
  COMMAND ${CMAKE_COMMAND} -E chdir ${release_dir} touch -d "2026-01-01 00:00:00 UTC" ${release_files}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${release_zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${release_dir} ${CMAKE_COMMAND} -E env TZ=UTC zip -X -q -D ${release_zip}
          ${release_files}
  DEPENDS QuorvexNew quorbridge bridge64 ${bridge64} ${CMAKE_SOURCE_DIR}/packaging/INSTALL.txt ${release_experts}
          ${release_mql5_experts}
  VERBATIM)

# The setup program, built by Debian's makensis from the package's folders:
# beside the zip, the same files, installed into each terminal the trader
# chooses. The expert advisors' files are named once, here, in an include
# that setup's script reads.
find_program(MAKENSIS makensis)
if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis is missing: run scripts/bootstrap.sh")
endif()
set(setup_exe ${CMAKE_BINARY_DIR}/quorvex-setup.exe)
set(setup_files ${CMAKE_BINARY_DIR}/setup/package_files.nsh)
set(setup_text "; The expert advisors' files, in the order setup writes them.\n!macro QP_MQL4_EXPERTS OP\n")
foreach(source IN LISTS release_experts)
  get_filename_component(name ${source} NAME)
  string(APPEND setup_text "  !insertmacro \${OP} \"${name}\"\n")
endforeach()
string(APPEND setup_text "!macroend\n!macro QP_MQL5_EXPERTS OP\n")
foreach(name IN LISTS release_mql5_names)
  string(APPEND setup_text "  !insertmacro \${OP} \"${name}\"\n")
endforeach()
string(APPEND setup_text "!macroend\n")
file(WRITE ${setup_files}.in "${setup_text}")
configure_file(${setup_files}.in ${setup_files} COPYONLY)
set(QUORVEX_VERSION 1.0.0 CACHE STRING "The version setup shows and records")
# One command makes the setup program, here and in check_release.sh, which
# makes it a second time to see that the same inputs give the same bytes.
set(make_setup ${CMAKE_BINARY_DIR}/setup/make_setup.sh)
file(WRITE ${make_setup} "#!/usr/bin/env bash\n# Written by CMake: makes the setup program OUTFILE ($1) from the release folder.\n\
exec \"${MAKENSIS}\" -V2 -NOCD \"-DSTAGE=${release_dir}\" \"-DFILES=${setup_files}\" \"-DOUTFILE=$1\" \\\n\
    \"-DVERSION=${QUORVEX_VERSION}\" \"${CMAKE_SOURCE_DIR}/packaging/setup.nsi\"\n")
add_custom_command(
  OUTPUT ${setup_exe}
  COMMAND bash ${make_setup} ${setup_exe}
  DEPENDS ${release_zip} ${CMAKE_SOURCE_DIR}/packaging/setup.nsi ${setup_files} ${make_setup}
  VERBATIM)
add_custom_target(release ALL DEPENDS ${release_zip} ${setup_exe})

add_subdirectory(tools)
add_subdirectory(tests/win32)
