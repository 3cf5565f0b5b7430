# Warnings are errors only when asked for (test.sh and CI builds ask), so a newer compiler
# on a developer's or packager's machine never blocks a build.
option(TRV_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(trv_set_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    if(TRV_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
