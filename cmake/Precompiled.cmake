# Precompiled headers for the targets with many sources: the Qt headers they include, compiled
# once per target instead of parsed again by every source. A precompiled header only serves
# sources compiled with the same Qt module macros (QT_GUI_LIB, ...), so it cannot be shared
# between targets linking different Qt modules. Programs (one source or few of their own) gain
# nothing from one; a folder's test executable gets one like a library. ccache caches such
# compiles with the sloppiness scripts/test sets (pch_defines, time_macros).
# With unity batches they gain nothing (a cold build on two cores: 272 s wall / 538 s CPU
# without, 277 s / 544 s with), and they would cost the compiler cache its hits in another
# checkout: ccache compiles a precompiled header's users in direct mode only, and a batch's
# source names its members by absolute path. So they are on only for builds source by source.
if(ORVANTI_UNITY_BUILD)
  set(pch_default OFF)
else()
  set(pch_default ON)
endif()
option(ORVANTI_PCH "Precompile the common Qt headers of the larger targets" ${pch_default})
set(ORVANTI_PCH_MIN_SOURCES 5 CACHE STRING "Sources a target needs to get a precompiled header")

set(ORVANTI_PCH_CORE <QObject> <QString> <QStringList> <QByteArray> <QList> <QVector> <QHash> <QMap> <QSet>
  <QVariant> <QDateTime> <QTimer> <QPointer> <QDir> <QFile> <QFileInfo> <QUrl> <QRegularExpression>
  <QJsonObject> <QJsonArray> <QJsonDocument> <QDebug> <QCoreApplication> <memory> <functional> <vector>)
set(ORVANTI_PCH_GUI <QIcon> <QPixmap> <QColor> <QFont>)
set(ORVANTI_PCH_WIDGETS <QWidget> <QApplication> <QLabel> <QPushButton> <QLineEdit> <QBoxLayout> <QAction>
  <QMenu> <QAbstractItemModel>)

function(_orvanti_buildsystem_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _orvanti_buildsystem_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target is defined.
function(orvanti_precompile_headers)
  if(NOT ORVANTI_PCH)
    return()
  endif()
  _orvanti_buildsystem_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(cpp ${sources})
    list(FILTER cpp INCLUDE REGEX "\\.cpp$")
    list(LENGTH cpp count)
    if(count LESS ORVANTI_PCH_MIN_SOURCES)
      continue()
    endif()
    # C sources (generated protocol code) have no C++ header to use.
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(file ${sources})
      if(file MATCHES "\\.c$")
        set_source_files_properties(${file} DIRECTORY ${target_dir} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    get_target_property(libs ${target} LINK_LIBRARIES)
    set(headers ${ORVANTI_PCH_CORE})
    if(libs MATCHES "Qt5::(Gui|Widgets)")
      list(APPEND headers ${ORVANTI_PCH_GUI})
    endif()
    if(libs MATCHES "Qt5::Widgets")
      list(APPEND headers ${ORVANTI_PCH_WIDGETS})
    endif()
    if(libs MATCHES "Qt5::Test")
      list(APPEND headers <QtTest> <QSignalSpy> <QTemporaryDir>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()
