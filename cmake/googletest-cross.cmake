# GoogleTest for a cross build: the host's installed GTest is for the host,
# so the sources in /usr/src/googletest are built with the cross compiler.
# Included by the top CMakeLists.txt; defines GTest::gtest and
# GTest::gtest_main as find_package(GTest) does.
set(YEARGATE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)

# GoogleTest is built with its own warnings, not the project's -Werror set.
get_directory_property(yeargate_saved_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
add_subdirectory(${YEARGATE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${yeargate_saved_options}")

if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()
