# Shared helpers for the source folders, tests and benchmarks.

# vantor_library(<target> [LIBS ...])
# One static library per source folder, built from every .cpp/.h/.qrc/.ui in the folder
# (sub-folders included). A folder without sources yet defines no target.
function(vantor_library target)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(NOT has_cpp)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  # Headers are included as "<folder>/<File>.h" from the source root.
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_SOURCE_DIR})
  # Precompiled Qt headers cut the library builds several times over.
  target_precompile_headers(${target} PRIVATE
    <QtCore/QString> <QtCore/QList> <QtCore/QDebug> <QtCore/QHash>
    <memory> <vector> <algorithm>)
endfunction()

# The tests of one folder share one precompiled header: every test links the same Qt modules
# with the same definitions, so one header per folder is valid for all its tests.
set(VANTOR_TEST_QT Qt6::Test Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Multimedia Qt6::Sql Qt6::Concurrent)
function(vantor_test_pch pch)
  if(TARGET ${pch})
    return()
  endif()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${pch}.cpp "// precompiled header carrier\n")
  add_library(${pch} STATIC ${CMAKE_CURRENT_BINARY_DIR}/${pch}.cpp)
  target_link_libraries(${pch} PRIVATE ${VANTOR_TEST_QT})
  target_precompile_headers(${pch} PRIVATE
    <QtTest/QtTest> <QtTest/QSignalSpy> <QtWidgets/QApplication> <QtGui/QGuiApplication>
    <QtCore/QTemporaryDir> <QtCore/QDataStream> <QtCore/QFile> <memory> <vector>)
endfunction()

# vantor_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
# A QtTest executable run by ctest with the offscreen platform.
function(vantor_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  file(RELATIVE_PATH pch_dir ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" pch "test_pch_${pch_dir}")
  vantor_test_pch(${pch})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${VANTOR_TEST_QT} ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_precompile_headers(${name} REUSE_FROM ${pch})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VANTOR_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# vantor_bench(<name> SOURCES ... LIBS ...)
function(vantor_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/bench)
endfunction()

# vantor_test_folder(LIBS ...)
# Every tst_<name>.cpp in the calling folder becomes its own test program, named after the
# folder and the file. Names containing "_audio" get the label "audio" (they need the test audio
# server), names containing "_slow" the label "slow". Tests link the support library of
# tests/common when it exists.
function(vantor_test_folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(t IN LISTS tests)
    get_filename_component(base ${t} NAME_WE)
    string(REGEX REPLACE "^tst_" "" base "${base}")
    set(labels ${prefix})
    if(base MATCHES "_audio")
      list(APPEND labels audio)
    endif()
    if(base MATCHES "_slow")
      list(APPEND labels slow)
    endif()
    set(libs ${ARG_LIBS})
    if(TARGET test_support)
      list(APPEND libs test_support)
    endif()
    vantor_test(${prefix}_${base} SOURCES ${t} LIBS ${libs} LABELS ${labels})
  endforeach()
endfunction()
