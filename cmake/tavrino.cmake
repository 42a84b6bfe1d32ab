# Shared helpers for the project's targets.

# Warnings on for our own code only.
function(tavrino_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A static library made of every source of a folder (globbed, so adding a
# file needs no edit here). Usage:
#   tavrino_module(app_data FOLDER ${CMAKE_CURRENT_SOURCE_DIR} LIBS ...)
function(tavrino_module name)
  cmake_parse_arguments(M "" "FOLDER" "LIBS;EXCLUDE" ${ARGN})
  if(NOT M_FOLDER)
    set(M_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${M_FOLDER}/*.cpp ${M_FOLDER}/*.h)
  foreach(ex IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  tavrino_warnings(${name})
endfunction()

# One GoogleTest executable per test folder, made of every *_test.cpp there.
function(tavrino_tests name)
  cmake_parse_arguments(T "" "FOLDER" "LIBS" ${ARGN})
  if(NOT T_FOLDER)
    set(T_FOLDER ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${T_FOLDER}/*.cpp ${T_FOLDER}/*.h)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  tavrino_warnings(${name})
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
