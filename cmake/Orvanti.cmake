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

# Debian's own Python: the python3-* packages that tests use as independent oracles
# (xmlrpc.client, phonenumbers) are installed for it, whatever python3 comes first on PATH.
set(ORVANTI_PYTHON3 /usr/bin/python3 CACHE FILEPATH "Python interpreter of the test oracles")

# Our shared libraries serve our own programs only and promise no stable interface: they
# install into a folder of their own below the library folder, where no other program's
# loader looks; our programs find them through their RPATH.
set(ORVANTI_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/orvanti)
set(ORVANTI_INSTALL_FULL_LIBDIR ${CMAKE_INSTALL_FULL_LIBDIR}/orvanti)
function(orvanti_install_library name)
  install(TARGETS ${name} LIBRARY DESTINATION ${ORVANTI_INSTALL_LIBDIR})
endfunction()

# orvanti_test_group(NAME): the folder's tests share one executable NAME (tests/support/
# TestMain.cpp picks the test by its first argument); the orvanti_test calls that follow in
# this folder put their sources and libraries in it. One link and one precompiled header per
# folder instead of one per test; CTest still runs, labels and times each test apart.
function(_orvanti_test_executable name)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE Qt5::Test)
endfunction()
function(orvanti_test_group name)
  _orvanti_test_executable(${name})
  set(ORVANTI_TEST_GROUP ${name} PARENT_SCOPE)
endfunction()

# orvanti_test(NAME SOURCES ... LIBS ... LABELS ... [TIMEOUT s] [ENV k=v ...])
# One QtTest test registered with CTest: in the folder's executable after orvanti_test_group
# (its source registers itself under NAME with ORVANTI_TEST_MAIN and its kin), else in an
# executable NAME of its own. Every test's name begins with "test_", so that `ctest -R test_` and
# the names in reports mean the same set.
function(orvanti_test name)
  if(NOT name MATCHES "^test_")
    message(FATAL_ERROR "test name ${name} does not begin with test_")
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  set(program ${ORVANTI_TEST_GROUP})
  if(NOT program)
    set(program ${name})
    _orvanti_test_executable(${program})
  endif()
  target_sources(${program} PRIVATE ${ARG_SOURCES})
  target_link_libraries(${program} PRIVATE ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${program} ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen" "ORVANTI_BUILD_BIN=${CMAKE_BINARY_DIR}/bin" "ORVANTI_PYTHON3=${ORVANTI_PYTHON3}"
          ${ARG_ENV})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
                                          ENVIRONMENT "${env}")
endfunction()

# orvanti_translations(NAME LANGUAGES en de ... [BASENAME orvanti] [FOLDERS dir ...]): the one
# way the tree compiles its texts. An object library NAME whose resources hold
# ":/translations/<BASENAME>_<lang>.qm", compiled by lrelease from every id-based
# `*_<lang>.ts` below the FOLDERS (default: resources/translations and client, i.e. every
# text of the client in one table per language).
function(orvanti_translations name)
  cmake_parse_arguments(ARG "" "BASENAME" "LANGUAGES;FOLDERS" ${ARGN})
  if(NOT ARG_BASENAME)
    set(ARG_BASENAME orvanti)
  endif()
  if(NOT ARG_FOLDERS)
    set(ARG_FOLDERS ${CMAKE_SOURCE_DIR}/resources/translations ${CMAKE_SOURCE_DIR}/client)
  endif()
  find_program(LRELEASE NAMES lrelease-qt5 lrelease PATHS /usr/lib/qt5/bin /usr/lib/x86_64-linux-gnu/qt5/bin REQUIRED)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/translations)
  set(qrc ${out}/${ARG_BASENAME}_translations.qrc)
  set(entries "")
  set(qms "")
  foreach(lang ${ARG_LANGUAGES})
    set(globs "")
    foreach(folder ${ARG_FOLDERS})
      list(APPEND globs ${folder}/*_${lang}.ts)
    endforeach()
    file(GLOB_RECURSE ts CONFIGURE_DEPENDS ${globs})
    list(SORT ts)
    set(qm ${out}/${ARG_BASENAME}_${lang}.qm)
    add_custom_command(OUTPUT ${qm}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${LRELEASE} -idbased -silent ${ts} -qm ${qm}
      DEPENDS ${ts} VERBATIM)
    list(APPEND qms ${qm})
    string(APPEND entries "    <file>${ARG_BASENAME}_${lang}.qm</file>\n")
  endforeach()
  file(WRITE ${qrc}.in "<RCC>\n  <qresource prefix=\"/translations\">\n${entries}  </qresource>\n</RCC>\n")
  configure_file(${qrc}.in ${qrc} COPYONLY)
  add_library(${name} OBJECT ${qrc} ${qms})
  add_library(orvanti::${name} ALIAS ${name})
  target_link_libraries(${name} PRIVATE Qt5::Core)
endfunction()
