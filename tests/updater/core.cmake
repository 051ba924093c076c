# Tests of the updater's core decisions: manifest, installed versions,
# verification and the apply step. No network, no display.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(pugixml REQUIRED)

add_executable(updater_version_probe VersionProbe.cpp)
target_link_libraries(updater_version_probe PRIVATE varnel_settings varnel_updater_core)
varnel_stamp_version(updater_version_probe)
set_target_properties(updater_version_probe PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")

varnel_add_gtest(updater_core_tests
  SOURCES ManifestTest.cpp FreshnessTest.cpp FileVersionTest.cpp VerifierTest.cpp ApplyTest.cpp
  LIBS varnel_updater_core varnel_test_support pugixml::pugixml)
add_dependencies(updater_core_tests updater_version_probe)
target_compile_definitions(updater_core_tests PRIVATE
  VARNEL_TEST_PROBE="$<TARGET_FILE:updater_version_probe>"
  VARNEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
