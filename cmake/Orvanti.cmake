# Small helpers shared by every folder.

# orvanti_library(NAME [SHARED|STATIC] SOURCES ...) with an orvanti::NAME alias.
function(orvanti_library name)
  cmake_parse_arguments(ARG "SHARED;STATIC" "" "SOURCES" ${ARGN})
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  add_library(orvanti::${name} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# orvanti_test(NAME SOURCES ... LIBS ... LABELS ... [TIMEOUT s] [ENV k=v ...])
# One QtTest executable registered with CTest.
function(orvanti_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen" "ORVANTI_BUILD_BIN=${CMAKE_BINARY_DIR}/bin" ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
                                          ENVIRONMENT "${env}")
endfunction()

# orvanti_translations(NAME LANGUAGES en de ...): one object library NAME whose resources
# hold ":/translations/orvanti_<lang>.qm", compiled by lrelease from every id-based .ts file
# of that language in resources/translations and in the client's translations folders.
function(orvanti_translations name)
  cmake_parse_arguments(ARG "" "" "LANGUAGES" ${ARGN})
  find_program(LRELEASE NAMES lrelease-qt5 lrelease PATHS /usr/lib/qt5/bin /usr/lib/x86_64-linux-gnu/qt5/bin REQUIRED)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/translations)
  set(qrc ${out}/translations.qrc)
  set(entries "")
  set(qms "")
  foreach(lang ${ARG_LANGUAGES})
    file(GLOB_RECURSE ts CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/resources/translations/*_${lang}.ts
      ${CMAKE_SOURCE_DIR}/client/*_${lang}.ts)
    list(SORT ts)
    set(qm ${out}/orvanti_${lang}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${LRELEASE} -idbased -silent ${ts} -qm ${qm}
      DEPENDS ${ts} VERBATIM)
    list(APPEND qms ${qm})
    string(APPEND entries "    <file>orvanti_${lang}.qm</file>\n")
  endforeach()
  file(WRITE ${qrc}.in "<RCC>\n  <qresource prefix=\"/translations\">\n${entries}  </qresource>\n</RCC>\n")
  configure_file(${qrc}.in ${qrc} COPYONLY)
  add_library(${name} OBJECT ${qrc} ${qms})
  add_library(orvanti::${name} ALIAS ${name})
  target_link_libraries(${name} PRIVATE Qt5::Core)
endfunction()
