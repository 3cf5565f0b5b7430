# Warnings are errors in CI builds only, so a newer compiler on a developer's machine
# never blocks a local build.
function(trv_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    if(DEFINED ENV{CI})
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
