# Precompiled headers for the heavy, stable third-party headers: log4cplus for every library,
# program and test, GoogleTest for the tests. Each set is compiled once per build, in a target
# of its own, and reused by every target (REUSE_FROM), instead of being parsed again for each
# source file. A precompiled header is included into every source of its targets, so it holds
# only headers that put nothing into the global namespace: ACE's headers bring the C library's
# (<search.h> declares `struct entry`, and a test's own `entry()` became ambiguous), so ACE is
# left out. GCC only: a compiler that cannot reuse a header compiled with other flags (clang, for
# the fuzz programs) builds without them, which also shows any include that a source leaves out.
# KX_PCH=OFF builds without them.
#
# Through ccache they cost more than they save: every compile, a cache hit included, hashes the
# compiled header (about a hundred megabytes), so that a hit took two to three seconds of
# processor time instead of a fifth of one, while a compile that misses was no faster with
# them (the parse they save is small beside code generation). They are on by default only when
# the build does not go through ccache.
if(KX_USING_CCACHE)
  option(KX_PCH "Precompile the third-party headers" OFF)
else()
  option(KX_PCH "Precompile the third-party headers" ON)
endif()

set(KX_PCH_LIB_HEADERS <log4cplus/logger.h> <log4cplus/loggingmacros.h>)
set(KX_PCH_TEST_HEADERS ${KX_PCH_LIB_HEADERS} <gtest/gtest.h>)

set(KX_PCH_ENABLED OFF)
if(KX_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(KX_PCH_ENABLED ON)
endif()

# Makes the targets that hold the compiled headers; called once the global compile options
# (sanitizers) are set, since every user of a precompiled header must compile with its flags.
function(kx_add_pch_targets)
  if(NOT KX_PCH_ENABLED)
    return()
  endif()
  add_library(kx_pch_lib STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  kx_warnings(kx_pch_lib)
  target_link_libraries(kx_pch_lib PRIVATE PkgConfig::LOG4CPLUS)
  target_precompile_headers(kx_pch_lib PRIVATE ${KX_PCH_LIB_HEADERS})
  if(KX_BUILD_TESTS)
    add_library(kx_pch_test STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
    kx_warnings(kx_pch_test)
    target_link_libraries(kx_pch_test PRIVATE PkgConfig::LOG4CPLUS GTest::gtest GTest::gmock)
    target_precompile_headers(kx_pch_test PRIVATE ${KX_PCH_TEST_HEADERS})
    # With the debug level of the tests that use it (tests/CMakeLists.txt).
    target_compile_options(kx_pch_test PRIVATE -g1)
  endif()
endfunction()

# kx_use_pch(target lib|test)
function(kx_use_pch target set)
  if(KX_PCH_ENABLED AND TARGET kx_pch_${set})
    target_precompile_headers(${target} REUSE_FROM kx_pch_${set})
  endif()
endfunction()
