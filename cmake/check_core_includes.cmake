# Run by the build (cmake -P): refuses a core file that includes a header of a widget,
# chart or print module of Qt. INPUT names a file that sets CORE_FILES (the files),
# REFUSED_FOLDERS (the header folders of those modules) and ALLOWED_FOLDERS (QtCore and
# QtGui, whose headers stay allowed where a widget folder has one of the same name).
# STAMP is touched when every file passes.
cmake_minimum_required(VERSION 3.25)
include(${INPUT})

set(_refused_names "")
foreach(_folder IN LISTS REFUSED_FOLDERS)
  cmake_path(GET _folder FILENAME _module)
  list(APPEND _refused_names ${_module})
endforeach()

set(_problems "")
foreach(_file IN LISTS CORE_FILES)
  file(STRINGS ${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" _header "${_line}")
    set(_bad "")
    # <QtWidgets/QWidget> and <QtWidgets> name their module.
    string(REGEX REPLACE "/.*$" "" _first "${_header}")
    if(_first IN_LIST _refused_names)
      set(_bad ${_first})
    elseif(NOT _header MATCHES "/")
      # <QWidget>, <qprinter.h>: the module that has the header.
      set(_elsewhere FALSE)
      foreach(_folder IN LISTS ALLOWED_FOLDERS)
        if(EXISTS ${_folder}/${_header})
          set(_elsewhere TRUE)
        endif()
      endforeach()
      if(NOT _elsewhere)
        foreach(_folder IN LISTS REFUSED_FOLDERS)
          if(EXISTS ${_folder}/${_header})
            cmake_path(GET _folder FILENAME _bad)
            break()
          endif()
        endforeach()
      endif()
    endif()
    if(_bad)
      string(APPEND _problems "\n  ${_file}: <${_header}> is a ${_bad} header")
    endif()
  endforeach()
endforeach()

if(_problems)
  message(FATAL_ERROR "Core files must not include widget, chart or print headers:${_problems}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
