# The core libraries (and the tests of the core) must not pull in Qt Widgets, Charts or
# PrintSupport, so a test can drive them without a screen. quellmark_no_widgets(target)
# registers a target; at the end of the configuration quellmark_check_no_widgets() walks each
# registered target's link closure and stops on a widget library, and at every build
# cmake/check_core_includes.cmake checks the core files for widget, chart and print headers.
#
# What the link check reads, target by target from the registered one: the properties that
# link (libraries, link options, an imported library's file and its dependencies) and the
# sources named by $<TARGET_OBJECTS:...>. Each entry is matched as text twice, as written and
# with the generator-expression markers taken out ("$<NAME:" and ">"), for the names
# Widgets, Charts, PrintSupport and common_widgets; so $<BUILD_INTERFACE:Qt6::Widgets>,
# Qt6::$<1:Wid>gets, a plain Qt6Widgets or -lQt6Widgets are found. Every target named in an
# entry, either way, is followed, object libraries included. The linker flags of the
# target's directory (CMAKE_<kind>_LINKER_FLAGS and CMAKE_<lang>_STANDARD_LIBRARIES) are
# matched too. Not read: what an expression computes from elsewhere ($<TARGET_PROPERTY:...>,
# $<GENEX_EVAL:...>, a change of case), and compile flags, which also reach a link line.
#
# The core files are the files of a C or C++ extension in the folders of the registered
# libraries' sources and of the object libraries they take objects from (tests/ left out).

set(QUELLMARK_WIDGET_NAMES Widgets Charts PrintSupport common_widgets)
set(QUELLMARK_CHECK_INCLUDES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_core_includes.cmake)

set_property(GLOBAL PROPERTY QUELLMARK_NO_WIDGETS "")
function(quellmark_no_widgets name)
  set_property(GLOBAL APPEND PROPERTY QUELLMARK_NO_WIDGETS ${name})
endfunction()

# The widget name that `text` holds, or "" when it holds none.
function(quellmark_widget_name_in text out)
  foreach(_name IN LISTS QUELLMARK_WIDGET_NAMES)
    string(FIND "${text}" "${_name}" _at)
    if(_at GREATER -1)
      set(${out} ${_name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The properties of one target that name what it links, as libraries or as linker text.
function(_quellmark_link_properties target out)
  set(_props LINK_LIBRARIES INTERFACE_LINK_LIBRARIES INTERFACE_LINK_LIBRARIES_DIRECT LINK_OPTIONS
             INTERFACE_LINK_OPTIONS LINK_FLAGS STATIC_LIBRARY_OPTIONS)
  get_target_property(_imported ${target} IMPORTED)
  if(_imported)
    get_target_property(_configs ${target} IMPORTED_CONFIGURATIONS)
    foreach(_suffix "" ${_configs})
      if(_suffix)
        string(TOUPPER "_${_suffix}" _suffix)
      endif()
      foreach(_p IMPORTED_LOCATION IMPORTED_LIBNAME IMPORTED_LINK_INTERFACE_LIBRARIES
                 IMPORTED_LINK_DEPENDENT_LIBRARIES)
        list(APPEND _props ${_p}${_suffix})
      endforeach()
    endforeach()
  endif()
  set(${out} ${_props} PARENT_SCOPE)
endfunction()

# `text` with the generator-expression markers taken out: "$<NAME:" and the ">" that
# closes it, and "$<" and ">" of an expression without arguments.
function(_quellmark_without_markers text out)
  string(REGEX REPLACE "\\$<[A-Za-z0-9_]*:" "" _text "${text}")
  string(REPLACE "$<" "" _text "${_text}")
  string(REPLACE ">" "" _text "${_text}")
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# The targets named in `text`, as written and without the expression markers.
function(_quellmark_targets_in text out)
  _quellmark_without_markers("${text}" _plain)
  set(_found "")
  foreach(_t IN ITEMS "${text}" "${_plain}")
    string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" _words "${_t}")
    foreach(_w IN LISTS _words)
      if(TARGET ${_w})
        list(APPEND _found ${_w})
      endif()
    endforeach()
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# The targets whose objects the sources of `target` take in ($<TARGET_OBJECTS:...>).
function(_quellmark_object_sources target out)
  set(_found "")
  foreach(_p SOURCES INTERFACE_SOURCES)
    get_target_property(_sources ${target} ${_p})
    if(NOT _sources)
      continue()
    endif()
    string(REGEX MATCHALL "TARGET_OBJECTS:[^>]*" _named "${_sources}")
    foreach(_n IN LISTS _named)
      string(REPLACE "TARGET_OBJECTS:" "" _n "${_n}")
      _quellmark_targets_in("${_n}" _targets)
      list(APPEND _found ${_targets})
    endforeach()
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# Walks what `target` links and the objects its sources take in, breadth first. `out` is
# empty when no widget library is reached, otherwise it says which entry of which target
# brings one in; `closure`, when given, receives every target reached.
function(quellmark_widget_link target out)
  set(_seen "")
  set(_todo ${target})
  set(_found "")
  while(_todo)
    list(POP_FRONT _todo _t)
    get_target_property(_aliased ${_t} ALIASED_TARGET)
    if(_aliased)
      set(_t ${_aliased})
    endif()
    if(_t IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_target_property(_imported ${_t} IMPORTED)
    if(NOT _imported)
      _quellmark_object_sources(${_t} _objects)
      list(APPEND _todo ${_objects})
    endif()
    _quellmark_link_properties(${_t} _props)
    foreach(_p IN LISTS _props)
      get_target_property(_entries ${_t} ${_p})
      if(NOT _entries)
        continue()
      endif()
      foreach(_entry IN LISTS _entries)
        _quellmark_without_markers("${_entry}" _plain)
        quellmark_widget_name_in("${_entry} ${_plain}" _name)
        if(_name AND NOT _found)
          set(_found "${_name} (${_t} ${_p}: ${_entry})")
        endif()
        _quellmark_targets_in("${_entry}" _targets)
        list(APPEND _todo ${_targets})
      endforeach()
    endforeach()
  endwhile()
  set(${out} "${_found}" PARENT_SCOPE)
  if(ARGC GREATER 2)
    set(${ARGV2} ${_seen} PARENT_SCOPE)
  endif()
endfunction()

# Linker flags a directory hands to every target in it.
function(_quellmark_directory_link_flags dir out)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" _config)
  set(_flags "")
  foreach(_kind EXE SHARED MODULE STATIC)
    foreach(_v CMAKE_${_kind}_LINKER_FLAGS CMAKE_${_kind}_LINKER_FLAGS_${_config})
      get_directory_property(_value DIRECTORY ${dir} DEFINITION ${_v})
      list(APPEND _flags "${_v}=${_value}")
    endforeach()
  endforeach()
  foreach(_lang C CXX)
    get_directory_property(_value DIRECTORY ${dir} DEFINITION CMAKE_${_lang}_STANDARD_LIBRARIES)
    list(APPEND _flags "CMAKE_${_lang}_STANDARD_LIBRARIES=${_value}")
  endforeach()
  set(${out} "${_flags}" PARENT_SCOPE)
endfunction()

function(quellmark_check_no_widgets)
  get_property(_targets GLOBAL PROPERTY QUELLMARK_NO_WIDGETS)
  foreach(_t IN LISTS _targets)
    if(NOT TARGET ${_t})
      message(FATAL_ERROR "${_t} is registered as a core target without windows, but there is no such target")
    endif()
    quellmark_widget_link(${_t} _found)
    if(NOT _found)
      get_target_property(_dir ${_t} SOURCE_DIR)
      _quellmark_directory_link_flags(${_dir} _flags)
      foreach(_flag IN LISTS _flags)
        quellmark_widget_name_in("${_flag}" _name)
        if(_name)
          set(_found "${_name} (${_flag})")
          break()
        endif()
      endforeach()
    endif()
    if(_found)
      message(FATAL_ERROR "${_t} must not link ${_found}: it is a core target without windows")
    endif()
  endforeach()
endfunction()

# The core folders: those of the sources of the registered libraries and of the object
# libraries whose objects a registered target takes in, outside tests/.
function(quellmark_core_folders out)
  get_property(_targets GLOBAL PROPERTY QUELLMARK_NO_WIDGETS)
  set(_tests ${CMAKE_SOURCE_DIR}/tests)
  set(_folders "")
  set(_owners "")
  foreach(_t IN LISTS _targets)
    get_target_property(_type ${_t} TYPE)
    if(NOT _type STREQUAL "EXECUTABLE")
      list(APPEND _owners ${_t})
    endif()
    quellmark_widget_link(${_t} _unused _closure)
    foreach(_c IN LISTS _closure)
      get_target_property(_imported ${_c} IMPORTED)
      get_target_property(_ctype ${_c} TYPE)
      if(NOT _imported AND _ctype STREQUAL "OBJECT_LIBRARY")
        list(APPEND _owners ${_c})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _owners)
  foreach(_t IN LISTS _owners)
    get_target_property(_dir ${_t} SOURCE_DIR)
    get_target_property(_sources ${_t} SOURCES)
    if(NOT _sources)
      continue()
    endif()
    foreach(_s IN LISTS _sources)
      if(_s MATCHES "\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH _s BASE_DIRECTORY ${_dir} NORMALIZE OUTPUT_VARIABLE _path)
      cmake_path(GET _path PARENT_PATH _folder)
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${_folder}" _inside)
      cmake_path(IS_PREFIX _tests "${_folder}" _test)
      if(_inside AND NOT _test)
        list(APPEND _folders ${_folder})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES _folders)
  set(${out} ${_folders} PARENT_SCOPE)
endfunction()

# The extensions of C and C++ sources and headers the compilers know.
set(QUELLMARK_SOURCE_EXTENSIONS h hh hpp hxx h++ H HPP inl ipp tcc tpp c cc cp cpp cxx c++ C CPP ixx cppm mpp ccm cxxm c++m)

# Every build checks the files of the core folders, and the project headers they reach, for
# widget, chart and print headers (cmake/check_core_includes.cmake); each core library
# waits for the check.
function(quellmark_check_core_includes)
  quellmark_core_folders(_folders)
  set(_files "")
  foreach(_folder IN LISTS _folders)
    set(_patterns "")
    foreach(_ext IN LISTS QUELLMARK_SOURCE_EXTENSIONS)
      list(APPEND _patterns ${_folder}/*.${_ext})
    endforeach()
    file(GLOB _found CONFIGURE_DEPENDS ${_patterns})
    list(APPEND _files ${_found})
  endforeach()
  list(SORT _files)
  # Qt's module header folders: the widget ones are refused, a header that Gui or Core
  # also has (Qt 6 left forwarding headers such as qaction.h in QtWidgets) is allowed.
  get_target_property(_core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  set(_refused "")
  set(_allowed "")
  foreach(_dir IN LISTS _core_includes)
    if(_dir MATCHES "/QtCore$")
      cmake_path(GET _dir PARENT_PATH _root)
      file(GLOB _modules LIST_DIRECTORIES true ${_root}/Qt*)
      foreach(_module IN LISTS _modules)
        cmake_path(GET _module FILENAME _name)
        quellmark_widget_name_in("${_name}" _widget)
        if(_widget)
          list(APPEND _refused ${_module})
        elseif(_name STREQUAL "QtGui" OR _name STREQUAL "QtCore")
          list(APPEND _allowed ${_module})
        endif()
      endforeach()
    endif()
  endforeach()
  if(NOT _refused)
    message(FATAL_ERROR "The header folders of Qt Widgets, Charts and PrintSupport were not found beside QtCore")
  endif()
  set(_input ${CMAKE_BINARY_DIR}/core_includes_input.cmake)
  file(CONFIGURE OUTPUT ${_input} CONTENT
       "set(CORE_FILES [==[${_files}]==])\nset(PROJECT_ROOT [==[${CMAKE_SOURCE_DIR}]==])\nset(REFUSED_FOLDERS [==[${_refused}]==])\nset(ALLOWED_FOLDERS [==[${_allowed}]==])\n")
  set(_stamp ${CMAKE_BINARY_DIR}/core_includes.checked)
  set(_depfile ${CMAKE_BINARY_DIR}/core_includes.d)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${_input} -DSTAMP=${_stamp} -DDEPFILE=${_depfile}
            -P ${QUELLMARK_CHECK_INCLUDES_SCRIPT}
    DEPENDS ${_files} ${_input} ${QUELLMARK_CHECK_INCLUDES_SCRIPT}
    DEPFILE ${_depfile}
    COMMENT "Checking that the core folders include no widget, chart or print header"
    VERBATIM)
  add_custom_target(core_includes_check DEPENDS ${_stamp})
  get_property(_targets GLOBAL PROPERTY QUELLMARK_NO_WIDGETS)
  foreach(_t IN LISTS _targets)
    add_dependencies(${_t} core_includes_check)
  endforeach()
endfunction()
