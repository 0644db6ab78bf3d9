# The depth of market: books, ladder model, feed client, depth simulator,
# their tests and the benchmark. Included from the top-level directory after
# everything else.

# Pure logic, in both builds.
target_sources(quorvex_core PRIVATE
  ${CMAKE_SOURCE_DIR}/panel/dom/book.cpp
  ${CMAKE_SOURCE_DIR}/panel/dom/depth_endpoint.cpp
  ${CMAKE_SOURCE_DIR}/panel/dom/ladder_model.cpp
  ${CMAKE_SOURCE_DIR}/panel/dom/ladder_click.cpp
  ${CMAKE_SOURCE_DIR}/panel/dom/cell_images.cpp
)

if(QUORVEX_WIN64)
  # Nothing of the depth of market in the 64-bit build: the panel is 32-bit.
elseif(WIN32)
  # The feed client, for the panel to link.
  add_library(depth_feed STATIC ${CMAKE_SOURCE_DIR}/panel/dom/depth_feed.cpp)
  target_link_libraries(depth_feed PUBLIC quorvex_core ws2_32 user32)

  # A depth feed server on 127.0.0.1 for tests and the demo.
  add_executable(depth_sim ${CMAKE_SOURCE_DIR}/tools/depth_sim.cpp)
  target_link_libraries(depth_sim PRIVATE quorvex_core ws2_32)

  wine_test_program(depth_feed_tests
                    SOURCES ${CMAKE_SOURCE_DIR}/tests/win32/depth_feed_test.cpp ${CMAKE_SOURCE_DIR}/panel/widgets/skin/skin.rc
                    LIBRARIES ladder DEPENDS depth_sim)
else()
  add_executable(dom_unit_tests
    ${CMAKE_SOURCE_DIR}/tests/unit/dom_book_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/dom_ladder_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/ladder_click_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/refresh_pacer_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/unit/cell_images_test.cpp
  )
  target_link_libraries(dom_unit_tests PRIVATE quorvex_core GTest::gtest_main)
  gtest_discover_tests(dom_unit_tests)

  # Not run by ctest. Measure in a Release build of its own:
  #   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build/bench --target dom_bench
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_executable(dom_bench ${CMAKE_SOURCE_DIR}/bench/dom_bench.cpp)
    target_link_libraries(dom_bench PRIVATE quorvex_core benchmark::benchmark)
  endif()
endif()
