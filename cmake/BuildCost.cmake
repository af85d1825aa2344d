# Choices that keep the full test run (the release build, then the sanitizer build) affordable
# on a two-core machine, without changing what is built, run or checked:
#  - Linking with mold, or else lld, when one is installed: the tree links one executable per
#    test area, and with debug information the default linker spends seconds on each.
#  - The sanitizer builds keep line tables only (-g1): their reports name functions, files and
#    lines, which is all they read, and full debug information costs them a fifth of the compile
#    time and twice the disk. Test code gets the same in every build (tests/CMakeLists.txt);
#    the programs and libraries of the release build keep full debug information.
# KX_FAST_LINK=OFF links with the compiler's default linker.
option(KX_FAST_LINK "Link with mold or lld when installed" ON)

function(kx_choose_linker)
  if(NOT KX_FAST_LINK OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  include(CheckLinkerFlag)
  foreach(linker mold lld)
    find_program(KX_LINKER_${linker} NAMES ld.${linker} ${linker})
    if(KX_LINKER_${linker})
      check_linker_flag(CXX -fuse-ld=${linker} KX_HAS_LINKER_${linker})
      if(KX_HAS_LINKER_${linker})
        add_link_options(-fuse-ld=${linker})
        message(STATUS "Linking with ${linker}")
        return()
      endif()
    endif()
  endforeach()
endfunction()
kx_choose_linker()

if(KX_SANITIZE OR KX_TSAN)
  foreach(config DEBUG RELWITHDEBINFO)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_CXX_FLAGS_${config} "${CMAKE_CXX_FLAGS_${config}}")
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_C_FLAGS_${config} "${CMAKE_C_FLAGS_${config}}")
  endforeach()
endif()
