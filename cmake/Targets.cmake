# How the build links and how much debug information it keeps (the cost of a full test run).
include(${CMAKE_CURRENT_LIST_DIR}/BuildCost.cmake)

# The build stages a runnable install tree: every program uses paths relative to its own
# folder ("../conf", "../dat", ...), so bin/ must sit beside the data folders.
set(KX_STAGE_DIR ${CMAKE_BINARY_DIR}/stage CACHE PATH "Staged install tree")
foreach(sub bin conf dat stat sysfile log)
  file(MAKE_DIRECTORY ${KX_STAGE_DIR}/${sub})
endforeach()

# A deliverable program: built straight into the staged bin/. The target `programs` builds
# every one of them (the staged tree without tests, benchmarks or fuzzers).
function(kx_program target)
  add_executable(${target} ${ARGN})
  kx_warnings(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KX_STAGE_DIR}/bin)
  set_property(GLOBAL APPEND PROPERTY KX_PROGRAMS ${target})
  target_link_libraries(${target} PRIVATE kx_program_version)
  kx_use_pch(${target} lib)
endfunction()

# Called once every folder is added.
function(kx_add_programs_target)
  get_property(programs GLOBAL PROPERTY KX_PROGRAMS)
  add_custom_target(programs)
  if(programs)
    add_dependencies(programs ${programs})
  endif()
endfunction()

# A static library of one subsystem.
function(kx_library target)
  add_library(${target} STATIC ${ARGN})
  kx_warnings(${target})
  kx_use_pch(${target} lib)
endfunction()

# Shipped files (default settings, log properties) copied into a folder of the staged tree.
function(kx_stage_files subdir)
  foreach(f ${ARGN})
    get_filename_component(abs ${f} ABSOLUTE)
    get_filename_component(name ${f} NAME)
    configure_file(${abs} ${KX_STAGE_DIR}/${subdir}/${name} COPYONLY)
  endforeach()
endfunction()

# A library made of every .cpp in the calling folder. While the folder has no sources yet it is
# an interface library, so that others can already name it in their link lists.
#   kx_glob_library(name LIBS dep1 dep2 ...)
function(kx_glob_library target)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    kx_library(${target} ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${L_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${L_LIBS})
  endif()
endfunction()

# Adds every child folder of the calling folder that has a CMakeLists.txt.
function(kx_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
