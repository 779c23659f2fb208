# The no-widgets check (cmake/no_widgets.cmake) refuses every way of slipping a widget
# library into a core library, and cmake/check_core_includes.cmake every widget, chart or
# print header in a core file; clean ones pass. Run by ctest:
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
  "linker_flags|core must not link Widgets (CMAKE_EXE_LINKER_FLAGS= -lQt6Widgets)")

foreach(_case IN LISTS _link_cases)
  split_case("${_case}" _bypass _expected)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/cmake/no_widgets_scratch -B ${WORK_DIR}/scratch
            -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DQUELLMARK_CMAKE_DIR=${SOURCE_DIR}/cmake
            -DBYPASS=${_bypass}
    RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  # CMake wraps its messages; the refusal is compared with single blanks.
  string(REGEX REPLACE "[ \n]+" " " _said "${_out}${_err}")
  if(_expected STREQUAL "")
    if(NOT _result EQUAL 0 OR NOT _said MATCHES "no-widgets check passed")
      string(APPEND _failures "\n${_bypass}: a clean core library was refused:\n${_out}${_err}")
    endif()
  else()
    string(FIND "${_said}" "${_expected}" _at)
    if(_result EQUAL 0 OR _at EQUAL -1)
      string(APPEND _failures "\n${_bypass}: expected the refusal \"${_expected}\", got:\n${_out}${_err}")
    endif()
  endif()
endforeach()

# A Qt header tree of a few names: QAction is Gui's in Qt 6, with a forwarding header left
# in QtWidgets.
set(_qt ${WORK_DIR}/qt)
foreach(_header QtWidgets/QWidget QtWidgets/QtWidgets QtWidgets/qaction.h QtGui/qaction.h QtGui/QImage
                QtCore/QString QtCharts/QChartView QtPrintSupport/qprinter.h)
  file(CONFIGURE OUTPUT ${_qt}/${_header} CONTENT "")
endforeach()

# include line | the module the check names ("" when the line passes)
set(_include_cases
  "#include <QString>|"
  "#include <QImage>|"
  "#include <qaction.h>|"
  "#include \"mbus/frames.h\"|"
  "#include <QWidget>|QtWidgets"
  "#include <QtWidgets>|QtWidgets"
  "#include <QtWidgets/QTableView>|QtWidgets"
  "  #  include <QChartView>|QtCharts"
  "#include \"qprinter.h\"|QtPrintSupport")

set(_core ${WORK_DIR}/core)
foreach(_case IN LISTS _include_cases)
  split_case("${_case}" _line _expected)
  file(CONFIGURE OUTPUT ${_core}/unit.h CONTENT "// A core file.\n${_line}\n")
  file(CONFIGURE OUTPUT ${_core}/input.cmake CONTENT
       "set(CORE_FILES ${_core}/unit.h)\nset(REFUSED_FOLDERS ${_qt}/QtWidgets ${_qt}/QtCharts ${_qt}/QtPrintSupport)\nset(ALLOWED_FOLDERS ${_qt}/QtCore ${_qt}/QtGui)\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DINPUT=${_core}/input.cmake -P ${SOURCE_DIR}/cmake/check_core_includes.cmake
    RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(_expected STREQUAL "")
    if(NOT _result EQUAL 0)
      string(APPEND _failures "\n${_line}: refused:\n${_err}")
    endif()
  elseif(_result EQUAL 0 OR NOT _err MATCHES "is a ${_expected} header")
    string(APPEND _failures "\n${_line}: expected a refusal naming ${_expected}, got:\n${_out}${_err}")
  endif()
endforeach()

if(_failures)
  message(FATAL_ERROR "The no-widgets checks let something through:${_failures}")
endif()
