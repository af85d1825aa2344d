# Compiles through ccache when it is installed, so that a second build of the same sources hits
# the cache: another build kind, a rebuild after a clean, or a clean clone in another folder on
# the same machine (the cache is the user's, ~/.cache/ccache).
#
# A clone elsewhere gives the same cache keys because
#  - paths below the source folder are handed to the compiler relative to the build folder
#    (CCACHE_BASEDIR), so a build folder at the same place in each clone compiles with the same
#    command lines;
#  - the build folder itself is not hashed (CCACHE_NOHASHDIR), and the debug information names
#    source folders relative to the top (-fdebug-prefix-map), so it points into the clone that
#    uses it;
#  - precompiled headers are hashed by content, not by their time stamps (CCACHE_SLOPPINESS);
#  - no compiled text holds a path of the checkout: definitions of such paths live in one
#    generated source per target, and unity units name their sources from the top of the tree
#    (Relocatable.cmake).
# A launcher chosen by the user (-DCMAKE_CXX_COMPILER_LAUNCHER=... or the environment variable of
# that name) other than a bare ccache is kept as it is; KX_CCACHE=OFF builds without ccache.
option(KX_CCACHE "Compile through ccache when it is installed" ON)
find_program(KX_CCACHE_PROGRAM ccache)

set(KX_CCACHE_SETTINGS
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime)

function(kx_use_ccache)
  if(NOT KX_CCACHE OR NOT KX_CCACHE_PROGRAM)
    return()
  endif()
  foreach(lang C CXX)
    set(current "${CMAKE_${lang}_COMPILER_LAUNCHER}")
    if(current STREQUAL "" AND DEFINED ENV{CMAKE_${lang}_COMPILER_LAUNCHER})
      set(current "$ENV{CMAKE_${lang}_COMPILER_LAUNCHER}")
    endif()
    set(bare FALSE)
    if(current STREQUAL "")
      set(bare TRUE)
    else()
      list(LENGTH current words)
      get_filename_component(name "${current}" NAME)
      if(words EQUAL 1 AND name STREQUAL "ccache")
        set(bare TRUE)
      endif()
    endif()
    if(bare)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${KX_CCACHE_SETTINGS} ${KX_CCACHE_PROGRAM}
          CACHE STRING "Compiler launcher (ccache with the project's settings)" FORCE)
    endif()
  endforeach()
  # With precompiled headers ccache needs the header named in the preprocessed text to hash it.
  add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=. -fpch-preprocess)
  set(KX_USING_CCACHE ON PARENT_SCOPE)
endfunction()

kx_use_ccache()
