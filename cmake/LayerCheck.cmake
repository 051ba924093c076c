# The layers of the tree, checked at every configure: a library or program may
# link only what lies beneath it, so the programs stay side by side over the
# shared libraries and a shortcut across them fails the build the day it is
# written instead of being found in a review months later.
#
# Each folder of the product is "group:rank". Shared folders form the ground;
# a target may link a shared folder of a lower rank, or a part of its own
# program of a lower rank. Folders of the same rank are side by side and never
# link each other; programs never link each other. Targets in the same folder
# may link each other (a library and its small companion, an executable and
# its library). Tests, benchmarks and fuzzers are consumers and are not checked.
set(VARNEL_LAYERS
  "platform=shared:0"
  "common=shared:1"
  "gui=shared:1"
  "logs=shared:2"
  "charts=shared:3"
  "monitor/core=monitor:10"
  "monitor/linux=monitor:11"
  "monitor/windows=monitor:11"
  "monitor/ui=monitor:12"
  "monitor=monitor:13"
  "viewer/ui=viewer:12"
  "viewer=viewer:13"
  "report/core=report:10"
  "report/chart=report:12"
  "report=report:13"
  "updater/core=updater:10"
  "updater/ui=updater:12"
  "updater=updater:13")

# Links a group may never make although the ranks would allow them: the
# updater must keep working when everything else in the installation is
# broken, so it links no log code.
set(VARNEL_FORBIDDEN_LINKS
  "updater=common"
  "updater=logs"
  "updater=charts")

# Folders whose targets are not part of the product.
set(VARNEL_LAYER_CONSUMERS tests bench fuzz)

# Sets <out_var> to "folder;group;rank" for the product folder that holds
# <dir> (the longest listed prefix), "" for a consumer or the top folder, and
# "?" for a product folder missing from the list.
function(_varnel_layer_of dir out_var)
  file(RELATIVE_PATH rel "${VARNEL_LAYER_ROOT}" "${dir}")
  if(rel STREQUAL "")
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  foreach(consumer IN LISTS VARNEL_LAYER_CONSUMERS)
    if(rel STREQUAL consumer OR rel MATCHES "^${consumer}/")
      set(${out_var} "" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(best "")
  set(best_length -1)
  foreach(entry IN LISTS VARNEL_LAYERS)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 place)
    if(rel STREQUAL folder OR rel MATCHES "^${folder}/")
      string(LENGTH "${folder}" length)
      if(length GREATER best_length)
        string(REPLACE ":" ";" place "${place}")
        set(best "${folder};${place}")
        set(best_length ${length})
      endif()
    endif()
  endforeach()
  if(best STREQUAL "")
    set(best "?")
  endif()
  set(${out_var} "${best}" PARENT_SCOPE)
endfunction()

function(_varnel_collect_targets dir out_var)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _varnel_collect_targets("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out_var} "${targets}" PARENT_SCOPE)
endfunction()

# The folder a target belongs to: that of its first source, as a program's
# CMakeLists.txt may define its core library from core/ sources, and an
# executable gains shared sources (the version note) after its main.cpp.
function(_varnel_target_folder target out_var)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "[$<>]")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${dir}/${source}")
      endif()
      get_filename_component(dir "${source}" DIRECTORY)
      break()
    endforeach()
  endif()
  set(${out_var} "${dir}" PARENT_SCOPE)
endfunction()

# The names of our own targets among a target's link items, with generator
# expressions such as $<LINK_ONLY:x> unwrapped.
function(_varnel_linked_targets target out_var)
  get_target_property(type ${target} TYPE)
  set(items "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND items ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND items ${interface})
  endif()
  set(names "")
  foreach(item IN LISTS items)
    string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^::@" OR item MATCHES "[$<>]" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(NOT imported)
      list(APPEND names ${item})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# Fails the configure step with every link that breaks the layers.
# The top of the checked tree; the test fixture points it at a tree of its own.
if(NOT DEFINED VARNEL_LAYER_ROOT)
  set(VARNEL_LAYER_ROOT "${PROJECT_SOURCE_DIR}")
endif()

function(varnel_check_layers)
  _varnel_collect_targets("${CMAKE_SOURCE_DIR}" targets)
  set(faults "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "LIBRARY$" AND NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    _varnel_target_folder(${target} dir)
    _varnel_layer_of("${dir}" from)
    if(from STREQUAL "")
      continue()
    endif()
    if(from STREQUAL "?")
      file(RELATIVE_PATH rel "${VARNEL_LAYER_ROOT}" "${dir}")
      list(APPEND faults "${target}: folder ${rel} has no place in VARNEL_LAYERS (cmake/LayerCheck.cmake)")
      continue()
    endif()
    list(GET from 0 from_folder)
    list(GET from 1 from_group)
    list(GET from 2 from_rank)
    _varnel_linked_targets(${target} linked)
    foreach(dependency IN LISTS linked)
      _varnel_target_folder(${dependency} dependency_dir)
      _varnel_layer_of("${dependency_dir}" to)
      if(to STREQUAL "")
        continue()
      endif()
      if(to STREQUAL "?")
        continue()  # reported as a fault of its own target
      endif()
      list(GET to 0 to_folder)
      list(GET to 1 to_group)
      list(GET to 2 to_rank)
      set(allowed FALSE)
      if(to_folder STREQUAL from_folder)
        set(allowed TRUE)
      elseif(to_group STREQUAL "shared" OR to_group STREQUAL from_group)
        if(to_rank LESS from_rank)
          set(allowed TRUE)
        endif()
      endif()
      foreach(rule IN LISTS VARNEL_FORBIDDEN_LINKS)
        if(rule STREQUAL "${from_group}=${to_folder}")
          set(allowed FALSE)
        endif()
      endforeach()
      if(NOT allowed)
        list(APPEND faults
             "${target} (${from_folder}) links ${dependency} (${to_folder}): not beneath it")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Layering broken:\n  ${text}\n"
                        "See the layers in CONTRIBUTING.md and cmake/LayerCheck.cmake.")
  endif()
endfunction()
