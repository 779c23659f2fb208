# The no-widgets check (cmake/no_widgets.cmake) refuses each way of slipping a widget
# library into a core library that it claims to see, and cmake/check_core_includes.cmake
# each way of including a widget, chart or print header from a core file; clean ones pass.
# Run by ctest:
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX_COMPILER=... -P no_widgets_test.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
set(_failures "")

# A table row "what|expected": the expected part is empty for what must pass.
function(split_case row what expected)
  string(FIND "${row}" "|" _bar REVERSE)
  string(SUBSTRING "${row}" 0 ${_bar} _what)
  math(EXPR _bar "${_bar} + 1")
  string(SUBSTRING "${row}" ${_bar} -1 _expected)
  set(${what} "${_what}" PARENT_SCOPE)
  set(${expected} "${_expected}" PARENT_SCOPE)
endfunction()

# Adds to _failures when a run ended otherwise than expected: passing when `expected` is
# empty (and saying `passed`, when that is given), else refused with a message that holds
# `expected`. CMake wraps its messages, so runs of blanks and line ends compare as one blank.
function(judge name result output expected)
  set(_passed "${ARGV4}")
  string(REGEX REPLACE "[ \n]+" " " _said "${output}")
  string(FIND "${_said}" "${expected}" _at)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0 OR (_passed AND NOT _said MATCHES "${_passed}"))
      set(_failures "${_failures}\n${name}: refused:\n${output}" PARENT_SCOPE)
    endif()
  elseif(result EQUAL 0 OR _at EQUAL -1)
    set(_failures "${_failures}\n${name}: expected the refusal \"${expected}\", got:\n${output}" PARENT_SCOPE)
  endif()
endfunction()

# way of linking | what the refusal names ("" for a library the check lets pass)
set(_link_cases
  "none|"
  "build_interface|core must not link Widgets (core LINK_LIBRARIES: $<BUILD_INTERFACE:Qt6::Widgets>)"
  "bool_on|core must not link Widgets (core LINK_LIBRARIES: $<$<BOOL:ON>:Qt6::Widgets>)"
  "plain_name|core must not link Widgets (core LINK_LIBRARIES: Qt6Widgets)"
  "link_option|core must not link Widgets (core LINK_OPTIONS: -lQt6Widgets)"
  "window_library_in_expression|core must not link Widgets (windows LINK_LIBRARIES: Qt6::Widgets)"
  "option_of_a_dependency|core must not link PrintSupport (base INTERFACE_LINK_OPTIONS: LINKER:-lQt6PrintSupport)"
  "library_file|core must not link Charts (core LINK_LIBRARIES: /usr/lib/libQt6Charts.so)"
  "linker_flags|core must not link Widgets (CMAKE_EXE_LINKER_FLAGS= -lQt6Widgets)"
  "split_name_on_interface_library|core must not link Widgets (split INTERFACE_LINK_LIBRARIES: Qt6::$<1:Wid>$<1:gets>)"
  "split_target_name|core must not link Widgets (windows LINK_LIBRARIES: Qt6::Widgets)"
  "target_objects|core must not link Widgets (window_objects LINK_LIBRARIES: Qt6::Widgets)"
  "target_objects_on_interface_library|core must not link Widgets (window_objects LINK_LIBRARIES: Qt6::Widgets)"
  "object_library|core must not link Widgets (window_objects LINK_LIBRARIES: Qt6::Widgets)")

foreach(_case IN LISTS _link_cases)
  split_case("${_case}" _bypass _expected)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/cmake/no_widgets_scratch -B ${WORK_DIR}/scratch-${_bypass}
            -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DQUELLMARK_CMAKE_DIR=${SOURCE_DIR}/cmake
            -DBYPASS=${_bypass}
    RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  judge(${_bypass} "${_result}" "${_out}${_err}" "${_expected}" "no-widgets check passed")
endforeach()

# A Qt header tree of a few names: QAction is Gui's in Qt 6, with a forwarding header left
# in QtWidgets.
set(_qt ${WORK_DIR}/qt)
foreach(_header QtWidgets/QWidget QtWidgets/QtWidgets QtWidgets/qaction.h QtGui/qaction.h QtGui/QImage
                QtCore/QString QtCharts/QChartView QtPrintSupport/qprinter.h)
  file(CONFIGURE OUTPUT ${_qt}/${_header} CONTENT "")
endforeach()

# include lines of a core file | what the refusal says ("" when they pass)
set(_include_cases
  "#include <QString>|"
  "#include <QImage>|"
  "#include <qaction.h>|"
  "#include \"mbus/frames.h\"|"
  "#include <QString> // not <QWidget>|"
  "/* #include <QWidget> */|"
  "#include <QWidget>|<QWidget> is a QtWidgets header"
  "#include <QtWidgets>|<QtWidgets> is a QtWidgets header"
  "#include <QtWidgets/QTableView>|<QtWidgets/QTableView> is a QtWidgets header"
  "  #  include <QChartView>|<QChartView> is a QtCharts header"
  "#include \"qprinter.h\"|<qprinter.h> is a QtPrintSupport header"
  "#include /**/ <QWidget>|<QWidget> is a QtWidgets header"
  "# /* a comment */ include/**/<QWidget> /* after */|<QWidget> is a QtWidgets header"
  "%:include <QWidget>|<QWidget> is a QtWidgets header"
  "#include_next <QWidget>|<QWidget> is a QtWidgets header"
  "#import <QChartView>|<QChartView> is a QtCharts header"
  "#define WIDGET <QWidget>\n#include WIDGET|an include through a macro (WIDGET) cannot be checked"
  "#include \"outside/clean.h\"|"
  "#include \"outside/bridge.h\"|unit.h (through outside/bridge.h -> deeper.inc): <QtWidgets/QWidget> is a QtWidgets header"
  "#include <outside/bridge.h>|<QtWidgets/QWidget> is a QtWidgets header"
  "#include \"neighbour.hpp\"|unit.h (through neighbour.hpp): <QWidget> is a QtWidgets header")

# A project beside the core folder: headers outside the core folders that a core file may
# reach, clean or leading to a widget header.
set(_project ${WORK_DIR}/project)
set(_core ${_project}/core)
file(CONFIGURE OUTPUT ${_project}/outside/clean.h CONTENT "#include <QString>\n")
file(CONFIGURE OUTPUT ${_project}/outside/bridge.h CONTENT "#include \"deeper.inc\"\n")
file(CONFIGURE OUTPUT ${_project}/outside/deeper.inc CONTENT "#include <QtWidgets/QWidget>\n")
file(CONFIGURE OUTPUT ${_core}/neighbour.hpp CONTENT "#include <QWidget>\n")
foreach(_case IN LISTS _include_cases)
  split_case("${_case}" _line _expected)
  file(CONFIGURE OUTPUT ${_core}/unit.h CONTENT "// A core file.\n${_line}\n")
  file(CONFIGURE OUTPUT ${_core}/input.cmake CONTENT
       "set(CORE_FILES ${_core}/unit.h)\nset(PROJECT_ROOT ${_project})\nset(REFUSED_FOLDERS ${_qt}/QtWidgets ${_qt}/QtCharts ${_qt}/QtPrintSupport)\nset(ALLOWED_FOLDERS ${_qt}/QtCore ${_qt}/QtGui)\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DINPUT=${_core}/input.cmake -P ${SOURCE_DIR}/cmake/check_core_includes.cmake
    RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  judge("${_line}" "${_result}" "${_out}${_err}" "${_expected}")
endforeach()

# Files that the build's include check must reach from the core library: a core folder's
# header of any extension, and the sources of an object library the core takes objects from.
# way the file comes in | the file the check sees | what the refusal says ("" to pass)
set(_file_cases
  "none|core/core.h|"
  "none|core/widget.hpp|core/widget.hpp: <QWidget> is a QtWidgets header"
  "none|core/widget.inl|core/widget.inl: <QWidget> is a QtWidgets header"
  "object_library_file|objects/unit.cpp|objects/unit.cpp: <QWidget> is a QtWidgets header"
  "target_objects_file|objects/unit.cpp|objects/unit.cpp: <QWidget> is a QtWidgets header")
foreach(_case IN LISTS _file_cases)
  split_case("${_case}" _first _expected)
  split_case("${_first}" _bypass _file)
  set(_source ${WORK_DIR}/files/src)
  set(_build ${WORK_DIR}/files/build)
  file(REMOVE_RECURSE ${WORK_DIR}/files)
  file(COPY ${SOURCE_DIR}/tests/cmake/no_widgets_scratch/CMakeLists.txt DESTINATION ${_source})
  file(CONFIGURE OUTPUT ${_source}/core/core.cpp CONTENT "#include \"core.h\"\n")
  file(CONFIGURE OUTPUT ${_source}/core/core.h CONTENT "#include <QString>\n")
  file(CONFIGURE OUTPUT ${_source}/objects/unit.cpp CONTENT "// Compiled into the core.\n")
  if(_expected STREQUAL "")
    file(CONFIGURE OUTPUT ${_source}/${_file} CONTENT "#include <QString>\n")
  else()
    file(CONFIGURE OUTPUT ${_source}/${_file} CONTENT "#include <QWidget>\n")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${_source} -B ${_build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DQUELLMARK_CMAKE_DIR=${SOURCE_DIR}/cmake -DBYPASS=${_bypass} -DFAKE_QT=${_qt}
    RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(_result EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${_build} --target core_includes_check
                    RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  else()
    string(APPEND _failures "\n${_bypass} ${_file}: the scratch project did not configure:\n${_out}${_err}")
    continue()
  endif()
  judge("${_bypass} ${_file}" "${_result}" "${_out}${_err}" "${_expected}")
endforeach()

if(_failures)
  message(FATAL_ERROR "The no-widgets checks let something through:${_failures}")
endif()
