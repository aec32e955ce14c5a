# Tests: unit (pure functions), integration (a module against the in-process fake server)
# and cli (the built program against the fake server on loopback).
find_package(GTest REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# RE2 is the reference the hand-written mark-up matchers are checked against; tests only.
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
include(GoogleTest)

set(QM_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)

# The fake Slack Web API server: a library for in-process use and a standalone program.
file(GLOB FAKE_SLACK_SOURCES CONFIGURE_DEPENDS ${QM_TESTS}/fake_slack/*.cpp)
list(REMOVE_ITEM FAKE_SLACK_SOURCES ${QM_TESTS}/fake_slack/main.cpp)
add_library(fake_slack_lib STATIC ${FAKE_SLACK_SOURCES})
target_include_directories(fake_slack_lib PUBLIC ${QM_TESTS})
# The server needs no product code: the demo builds it without the program's library.
find_package(ZLIB REQUIRED) # answers sent gzip-compressed
target_link_libraries(fake_slack_lib
  PUBLIC standard_settings simdjson::simdjson fmt::fmt PkgConfig::HTTPLIB Threads::Threads
         ZLIB::ZLIB)
add_executable(fake_slack ${QM_TESTS}/fake_slack/main.cpp)
target_link_libraries(fake_slack PRIVATE fake_slack_lib)

# Helpers shared by the test programs (temporary folders, running the binary, ...).
file(GLOB TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${QM_TESTS}/support/*.cpp)
add_library(test_support STATIC ${TEST_SUPPORT_SOURCES} ${QM_TESTS}/support/empty.cpp)
target_include_directories(test_support PUBLIC ${QM_TESTS})
# RE2 runs the mark-up patterns of the earlier transcript writer, kept as the tests' reference.
# libzip reads back the zips the program writes.
target_link_libraries(test_support PUBLIC quillmoor_lib fake_slack_lib GTest::gtest GTest::gmock
                                          PkgConfig::RE2 PkgConfig::LIBZIP)
target_compile_definitions(test_support PUBLIC
  QM_TEST_DATA="${QM_TESTS}/data"
  QM_BINARY="$<TARGET_FILE:quillmoor>"
  QM_FAKE_SLACK="$<TARGET_FILE:fake_slack>")

foreach(layer unit integration cli)
  file(GLOB_RECURSE LAYER_SOURCES CONFIGURE_DEPENDS ${QM_TESTS}/${layer}/*.cpp)
  if(LAYER_SOURCES)
    add_executable(${layer}_tests ${LAYER_SOURCES})
    target_link_libraries(${layer}_tests PRIVATE test_support GTest::gtest_main)
    add_dependencies(${layer}_tests quillmoor fake_slack)
    gtest_discover_tests(${layer}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES TIMEOUT 120
      DISCOVERY_TIMEOUT 60)
  endif()
endforeach()

if(EXISTS ${QM_TESTS}/fuzz/CMakeLists.txt)
  add_subdirectory(${QM_TESTS}/fuzz ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
endif()
