# Our own targets build with warnings on; third-party headers come in as system headers.
function(kx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
