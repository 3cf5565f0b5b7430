# Packs a delivery folder (as `cmake --install` laid it out) into an archive that is the
# same, byte for byte, whoever builds it whenever: entries in name order, owner and group
# 0, programs 0755 and data 0644, every time the commit's. CMake's own archive writer (and
# CPack's, which uses it) records the builder's user and group, so GNU tar, gzip and zip do
# the packing.
#
#   cmake -DFOLDER=<delivery folder> -DARCHIVE=<file.tar.gz|file.zip> -DSOURCE_DIR=<sources>
#         -P PackDelivery.cmake
#
# The time is SOURCE_DATE_EPOCH when set, else the time of the sources' last commit, else
# 1980-01-01 (the earliest time a zip archive holds).
cmake_minimum_required(VERSION 3.25)
foreach(required FOLDER ARCHIVE SOURCE_DIR)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "PackDelivery.cmake: ${required} is not set")
    endif()
endforeach()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
    execute_process(COMMAND git -C ${SOURCE_DIR} log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_result ERROR_QUIET)
    if(NOT git_result EQUAL 0 OR epoch STREQUAL "")
        set(epoch 315532800)
    endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "PackDelivery.cmake: SOURCE_DATE_EPOCH is not a number: ${epoch}")
endif()

# Every file and folder below the delivery folder, in byte order of their names.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${FOLDER} ${FOLDER}/*)
list(SORT entries COMPARE STRING)
file(GLOB top_entries RELATIVE ${FOLDER} ${FOLDER}/*)
list(SORT top_entries COMPARE STRING)
if(NOT top_entries)
    message(FATAL_ERROR "PackDelivery.cmake: ${FOLDER} is empty")
endif()

# Group and others get what the owner has, less writing: 0755 for programs and folders,
# 0644 for data, whatever the umask left behind.
set(mode "u+rw,go=u-w")
file(REMOVE ${ARCHIVE})
if(ARCHIVE MATCHES "\\.tar\\.gz$")
    string(REGEX REPLACE "\\.gz$" "" tar_file ${ARCHIVE})
    execute_process(
        COMMAND tar --create --file=${tar_file} --format=gnu --sort=name --owner=0 --group=0
                --numeric-owner --mtime=@${epoch} --mode=${mode} -- ${top_entries}
        WORKING_DIRECTORY ${FOLDER}
        COMMAND_ERROR_IS_FATAL ANY)
    # -n: no name and no time in the gzip header.
    execute_process(COMMAND gzip -n -9 -f ${tar_file} COMMAND_ERROR_IS_FATAL ANY)
elseif(ARCHIVE MATCHES "\\.zip$")
    # zip takes the modes and times from the files: set them, in UTC (zip keeps local
    # times), and leave out the extra fields that would record owner and other times.
    execute_process(COMMAND chmod -R ${mode} -- ${top_entries} WORKING_DIRECTORY ${FOLDER}
                    COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC touch -h -d @${epoch} -- ${entries}
                    WORKING_DIRECTORY ${FOLDER} COMMAND_ERROR_IS_FATAL ANY)
    # The files alone: the folders come with their files' names.
    set(files)
    foreach(entry IN LISTS entries)
        if(NOT IS_DIRECTORY ${FOLDER}/${entry})
            list(APPEND files ${entry})
        endif()
    endforeach()
    list(JOIN files "\n" listing)
    file(WRITE ${ARCHIVE}.list "${listing}\n")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -q -X -D ${ARCHIVE} -@
                    INPUT_FILE ${ARCHIVE}.list WORKING_DIRECTORY ${FOLDER}
                    COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE ${ARCHIVE}.list)
else()
    message(FATAL_ERROR "PackDelivery.cmake: unknown archive kind: ${ARCHIVE}")
endif()
