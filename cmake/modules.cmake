# Modules: one folder of sources, one library target zarnu::NAME that links only the modules it names.
# A module may name only modules declared before it, so the declared order has no circle; the
# layering check (check_layering.py, part of the default build) then refuses an include of a module
# that is not named, directly or through the modules named.
#
#   zarnu_module(NAME [DIR folder] [DEPS module...] [LIBS library...] [EXCLUDE file...] [ONLY file...]
#                [SOURCES file...])
#
# DIR defaults to src/NAME beside the calling CMakeLists.txt; the folder's parent is the include root
# ("NAME/header.hpp"). ONLY takes just those files of the folder instead of all its .cpp files. A folder
# without .cpp files gives an INTERFACE library.
set_property(GLOBAL PROPERTY ZARNU_MODULES "")

function(zarnu_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR" "DEPS;LIBS;EXCLUDE;ONLY;SOURCES")
  if(arg_DIR)
    set(dir ${arg_DIR})
  else()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/src/${name})
  endif()
  get_property(declared GLOBAL PROPERTY ZARNU_MODULES)
  if(name IN_LIST declared)
    message(FATAL_ERROR "Module ${name} is declared twice.")
  endif()
  foreach(dep ${arg_DEPS})
    if(NOT dep IN_LIST declared)
      message(FATAL_ERROR "Module ${name} uses ${dep}, which is not a module declared before it.")
    endif()
  endforeach()
  get_filename_component(root ${dir} DIRECTORY)

  if(arg_ONLY)
    list(TRANSFORM arg_ONLY PREPEND ${dir}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  foreach(excluded ${arg_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${excluded})
  endforeach()
  list(APPEND sources ${arg_SOURCES})
  list(TRANSFORM arg_DEPS PREPEND zarnu:: OUTPUT_VARIABLE dep_targets)
  if(sources)
    add_library(zarnu_${name} STATIC ${sources})
    target_include_directories(zarnu_${name} PUBLIC ${root})
    target_link_libraries(zarnu_${name} PUBLIC ${dep_targets} ${arg_LIBS} PRIVATE zarnu_flags)
  else()
    add_library(zarnu_${name} INTERFACE)
    target_include_directories(zarnu_${name} INTERFACE ${root})
    target_link_libraries(zarnu_${name} INTERFACE ${dep_targets} ${arg_LIBS})
  endif()
  # The sanitizer flags must reach whatever links a module.
  if(ZARNU_SANITIZE)
    target_link_options(zarnu_${name} INTERFACE -fsanitize=address,undefined)
  endif()
  add_library(zarnu::${name} ALIAS zarnu_${name})

  set_property(GLOBAL APPEND PROPERTY ZARNU_MODULES ${name})
  string(JOIN "," deps_text ${arg_DEPS})
  # Two modules may share a folder (ONLY or EXCLUDE split it); each then owns just its own files: what it
  # compiles and the headers of the same names. "*" owns the whole folder.
  set(owned "*")
  if(arg_ONLY OR arg_EXCLUDE)
    file(GLOB all_files RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.hpp ${dir}/*.h)
    set(owned)
    foreach(file ${all_files})
      get_filename_component(stem ${file} NAME_WE)
      set(listed FALSE)
      foreach(entry ${arg_ONLY} ${arg_EXCLUDE})
        get_filename_component(entry_stem ${entry} NAME_WE)
        if(entry_stem STREQUAL stem)
          set(listed TRUE)
        endif()
      endforeach()
      if((arg_ONLY AND listed) OR (NOT arg_ONLY AND NOT listed))
        list(APPEND owned ${file})
      endif()
    endforeach()
    string(JOIN "," owned ${owned})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZARNU_MODULE_LINES "module ${name} ${dir} ${deps_text} ${owned}")
endfunction()

# A folder checked like a module without being one (a test folder): it may include what it links.
function(zarnu_checked_folder label dir)
  string(JOIN "," deps_text ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ZARNU_MODULE_LINES "folder ${label} ${dir} ${deps_text} *")
endfunction()

# The same for single files of a folder that no module owns (an executable's entry point).
function(zarnu_checked_files label dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FILES;DEPS")
  string(JOIN "," deps_text ${arg_DEPS})
  string(JOIN "," files_text ${arg_FILES})
  set_property(GLOBAL APPEND PROPERTY ZARNU_MODULE_LINES "folder ${label} ${dir} ${deps_text} ${files_text}")
endfunction()

# Writes the declared modules down and checks every include against them on each build.
function(zarnu_layering_check)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_property(lines GLOBAL PROPERTY ZARNU_MODULE_LINES)
  list(JOIN lines "\n" text)
  set(manifest ${CMAKE_BINARY_DIR}/modules.txt)
  file(CONFIGURE OUTPUT ${manifest} CONTENT "${text}\n")
  set(watched)
  foreach(line ${lines})
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 2 dir)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.hpp ${dir}/*.h)
    list(APPEND watched ${files})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/layering.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/check_layering.py ${manifest}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${watched} ${manifest} ${CMAKE_SOURCE_DIR}/cmake/check_layering.py
    COMMENT "Checking the module layering"
    VERBATIM)
  add_custom_target(layering ALL DEPENDS ${stamp})
endfunction()
