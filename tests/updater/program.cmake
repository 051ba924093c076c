# Tests of the updater's download, worker, window and program entry. They start
# the loopback HTTP server of http_server.py, so they need python3.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(updater_http_server "${CMAKE_CURRENT_SOURCE_DIR}/http_server.py")

add_library(varnel_updater_test_server STATIC LoopbackServer.cpp LoopbackServer.h PatternBytes.cpp)
target_link_libraries(varnel_updater_test_server PUBLIC varnel_settings Qt6::Core)
target_include_directories(varnel_updater_test_server PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(varnel_updater_test_server PRIVATE
  VARNEL_TEST_HTTP_SERVER="${updater_http_server}"
  VARNEL_TEST_PYTHON="${Python3_EXECUTABLE}")

varnel_add_gtest(updater_http_tests
  SOURCES HttpClientTest.cpp
  LIBS varnel_updater_core varnel_updater_test_server varnel_test_support)

if(VARNEL_BUILD_GUI)
  varnel_add_qttest(updater_form_tests
    SOURCES UpdateFormTest.cpp
    LIBS varnel_updater_ui varnel_updater_test_server varnel_test_support varnel_test_forms)
  set_tests_properties(updater_form_tests PROPERTIES TIMEOUT 300)

  add_test(NAME updater_program_tests
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/test_updater_program.py
      --updater $<TARGET_FILE:Updater> --server ${updater_http_server}
      --signing-key "${VARNEL_UPDATE_TEST_PRIVATE_KEY}")
  set_tests_properties(updater_program_tests PROPERTIES LABELS gui TIMEOUT 300)

  # The titles the window system shows, on a real X server; skipped where Xvfb,
  # xdotool or xprop is missing.
  add_test(NAME updater_window_titles
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/test_updater_window_titles.py
      --bin $<TARGET_FILE_DIR:Updater> --probe $<TARGET_FILE:varnel_widget_probe>
      --server ${updater_http_server} --signing-key "${VARNEL_UPDATE_TEST_PRIVATE_KEY}")
  set_tests_properties(updater_window_titles PROPERTIES
    LABELS "gui;x11" SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()

varnel_add_gtest(updater_worker_tests
  SOURCES DownloadThreadTest.cpp
  LIBS varnel_updater_core varnel_updater_test_server varnel_test_support)
