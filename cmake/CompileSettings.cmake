# One INTERFACE target carries the compile settings every target of the tree shares.
add_library(varnel_settings INTERFACE)
target_compile_features(varnel_settings INTERFACE cxx_std_20)
# -Wold-style-cast: a C cast silently becomes a reinterpret_cast or drops const;
#   the named casts say which conversion is meant.
# -Wnon-virtual-dtor: a class with virtual functions is deleted through its base
#   (services, listeners); without a virtual destructor that skips the derived part.
# -Wpedantic: standard C++20 only, so a second compiler (clang for the fuzzers) agrees.
target_compile_options(varnel_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor)
if(VARNEL_WERROR)
  target_compile_options(varnel_settings INTERFACE -Werror)
endif()
target_compile_definitions(varnel_settings INTERFACE
  VARNEL_VERSION_TEXT="${PROJECT_VERSION}"
  VARNEL_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  VARNEL_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  VARNEL_VERSION_PATCH=${PROJECT_VERSION_PATCH}
  VARNEL_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
# GCC 12 at -O3 (the Windows build's Release) takes "x" + std::string(...) for
# an overlapping copy (GCC bug 105329): a false -Wrestrict that -Werror would
# make fatal in ordinary string code.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(varnel_settings INTERFACE -Wno-restrict)
endif()

if(VARNEL_SANITIZE)
  target_compile_options(varnel_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(varnel_settings INTERFACE -fsanitize=address,undefined)
endif()

# varnel_stamp_version(target): gives an executable the project version where
# its system keeps it: on Linux an ELF note (section ".note.varnel.version",
# owner "Varnel", type 1, four uint16), on Windows a version resource
# (VS_FIXEDFILEINFO).
function(varnel_stamp_version target)
  if(WIN32)
    set(VARNEL_STAMPED_TARGET ${target})
    set(VARNEL_MANIFEST "${PROJECT_SOURCE_DIR}/cmake/windows/varnel.manifest")
    set(resource "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
    configure_file("${PROJECT_SOURCE_DIR}/cmake/windows/version.rc.in" "${resource}" @ONLY)
    target_sources(${target} PRIVATE "${resource}")
  else()
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/platform/linux/VersionNote.cpp")
  endif()
endfunction()

# A form library whose forms are drawn in Qt Designer files (.ui, listed among
# its sources).
#   varnel_designed_forms(target PRIVATE): each form holds its generated Ui::
#     class privately (std::unique_ptr<Ui::Form>, the class forward-declared),
#     so the generated headers stay inside the library: only its own sources
#     include them (AUTOUIC puts them on the target's private include path).
#   varnel_designed_forms(target): a form still derives from its generated
#     class, so the generated headers are part of the library's public headers.
#     Kept until every form library holds its classes privately.
function(varnel_designed_forms target)
  cmake_parse_arguments(ARG "PRIVATE" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES AUTOUIC ON)
  if(NOT ARG_PRIVATE)
    target_include_directories(${target} PUBLIC
      ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include)
  endif()
endfunction()
