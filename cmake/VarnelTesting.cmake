find_package(GTest REQUIRED)
include(GoogleTest)

# varnel_add_gtest(name SOURCES a.cpp ... LIBS lib ...)
# A plain GoogleTest binary for core code; each TEST becomes its own CTest case.
function(varnel_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE varnel_settings GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBS})
  set(labels core ${ARG_LABELS})
  if(CMAKE_CROSSCOMPILING)
    # Listing the cases would run the Windows binary at build time; one CTest
    # case per binary, run through CMAKE_CROSSCOMPILING_EMULATOR (Wine).
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# varnel_add_qttest(name SOURCES a.cpp ... LIBS lib ...)
# A QtTest binary for forms; runs on the offscreen platform so it needs no display.
function(varnel_add_qttest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE varnel_settings Qt6::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set(labels gui ${ARG_LABELS})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/test-runtime")
endfunction()
