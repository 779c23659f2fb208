# Run by the build (cmake -P): refuses a core file that includes a header of a widget,
# chart or print module of Qt, directly or through project headers. INPUT names a file that
# sets CORE_FILES (the files), PROJECT_ROOT (where project headers are looked up besides the
# including file's folder), REFUSED_FOLDERS (the header folders of those modules) and
# ALLOWED_FOLDERS (QtCore and QtGui, whose headers stay allowed where a widget folder has
# one of the same name). STAMP is touched when every file passes; DEPFILE, when given,
# lists every file read, so that a change of a followed header runs the check again.
#
# What is read: every line that is a directive #include, #include_next or #import (also
# spelt %:), with the comments on that line taken out. Its <name> or "name" is followed
# when it is a project file (the including file's folder first for "name", then
# PROJECT_ROOT), whatever the file's extension, and checked against the Qt folders
# otherwise. A directive whose name is neither <...> nor "..." (an include through a
# macro) is refused, since what it includes cannot be told. Not read: a directive continued
# on the next line (backslash, or a comment that spans lines), code that is never compiled
# (#if 0) and C++ modules' import.
cmake_minimum_required(VERSION 3.25)
include(${INPUT})

set(_refused_names "")
foreach(_folder IN LISTS REFUSED_FOLDERS)
  cmake_path(GET _folder FILENAME _module)
  list(APPEND _refused_names ${_module})
endforeach()

# The Qt module that has `header` among the refused ones, or "".
function(refused_module header out)
  set(${out} "" PARENT_SCOPE)
  # <QtWidgets/QWidget> and <QtWidgets> name their module.
  string(REGEX REPLACE "/.*$" "" _first "${header}")
  if(_first IN_LIST _refused_names)
    set(${out} ${_first} PARENT_SCOPE)
    return()
  endif()
  if(header MATCHES "/")
    return()
  endif()
  # <QWidget>, <qprinter.h>: the module that has the header.
  foreach(_folder IN LISTS ALLOWED_FOLDERS)
    if(EXISTS ${_folder}/${header})
      return()
    endif()
  endforeach()
  foreach(_folder IN LISTS REFUSED_FOLDERS)
    if(EXISTS ${_folder}/${header})
      cmake_path(GET _folder FILENAME _module)
      set(${out} ${_module} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The project file `name` names from `file` ("" when it is none): for "name" the including
# file's folder first, then PROJECT_ROOT.
function(project_file file name quoted out)
  set(${out} "" PARENT_SCOPE)
  set(_bases ${PROJECT_ROOT})
  if(quoted)
    cmake_path(GET file PARENT_PATH _here)
    list(PREPEND _bases ${_here})
  endif()
  foreach(_base IN LISTS _bases)
    cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${_base} NORMALIZE OUTPUT_VARIABLE _path)
    cmake_path(IS_PREFIX PROJECT_ROOT "${_path}" _inside)
    if(_inside AND EXISTS ${_path} AND NOT IS_DIRECTORY ${_path})
      set(${out} ${_path} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

set(_problems "")
set(_read "")
# Each entry of the work list is a file, the core file it was reached from and the chain of
# includes between them, joined by "|".
set(_todo "")
foreach(_file IN LISTS CORE_FILES)
  list(APPEND _todo "${_file}|${_file}|")
endforeach()
while(_todo)
  list(POP_FRONT _todo _entry)
  string(REPLACE "|" ";" _parts "${_entry}")
  list(GET _parts 0 _file)
  list(GET _parts 1 _origin)
  list(GET _parts 2 _chain)
  if(_file IN_LIST _read)
    continue()
  endif()
  list(APPEND _read ${_file})
  file(STRINGS ${_file} _lines REGEX "^[ \t]*(#|%:)")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " _line "${_line}")
    string(REGEX REPLACE "//.*$" "" _line "${_line}")
    if(NOT _line MATCHES "^[ \t]*(#|%:)[ \t]*(include_next|include|import)([ \t]|[<\"]|$)")
      continue()
    endif()
    string(REGEX REPLACE "^[ \t]*(#|%:)[ \t]*(include_next|include|import)[ \t]*" "" _rest "${_line}")
    set(_where "${_origin}")
    if(_chain)
      string(APPEND _where " (through ${_chain})")
    endif()
    if(_rest MATCHES "^<([^>]*)>")
      set(_header "${CMAKE_MATCH_1}")
      set(_quoted FALSE)
    elseif(_rest MATCHES "^\"([^\"]*)\"")
      set(_header "${CMAKE_MATCH_1}")
      set(_quoted TRUE)
    else()
      string(STRIP "${_rest}" _rest)
      string(APPEND _problems "\n  ${_where}: an include through a macro (${_rest}) cannot be checked")
      continue()
    endif()
    project_file(${_file} "${_header}" ${_quoted} _own)
    if(_own)
      if(_chain)
        set(_next "${_chain} -> ${_header}")
      else()
        set(_next "${_header}")
      endif()
      list(APPEND _todo "${_own}|${_origin}|${_next}")
      continue()
    endif()
    refused_module("${_header}" _bad)
    if(_bad)
      string(APPEND _problems "\n  ${_where}: <${_header}> is a ${_bad} header")
    endif()
  endforeach()
endwhile()

if(_problems)
  message(FATAL_ERROR "Core files must not include widget, chart or print headers:${_problems}")
endif()
if(DEPFILE)
  set(_deps "")
  foreach(_file IN LISTS _read)
    string(REPLACE " " "\\ " _file "${_file}")
    string(APPEND _deps " \\\n  ${_file}")
  endforeach()
  file(WRITE ${DEPFILE} "${STAMP}:${_deps}\n")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
