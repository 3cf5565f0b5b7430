# The delivery package for Windows: <build>/delivery-windows/, packed as
# <build>/TRV-delivery-windows.zip (the files at the top of the archive).
#
# The agent's message icons are drawn by a tool that runs on the build machine. A native
# build draws them itself; a cross build takes them from TRV_MESSAGE_ICON_FOLDER (the agent
# folder of a Linux build of the same sources: <linux build>/agent). Without icons the
# target is not part of the default build and fails with a message when asked for.
set(TRV_MESSAGE_ICON_FOLDER "" CACHE PATH
    "Folder holding W95MBX01.ICO to W95MBX04.ICO for the Windows delivery (cross builds)")
configure_file(package/TRVInstall-windows.ini ${CMAKE_CURRENT_BINARY_DIR}/package/TRVInstall.ini
               @ONLY NEWLINE_STYLE CRLF)

set(icons)
if(TARGET trv_agent_icons)
    set(icons ${TRV_AGENT_ICON_FILES})
elseif(TRV_MESSAGE_ICON_FOLDER)
    foreach(number 01 02 03 04)
        list(APPEND icons ${TRV_MESSAGE_ICON_FOLDER}/W95MBX${number}.ICO)
    endforeach()
endif()

set(delivery ${CMAKE_BINARY_DIR}/delivery-windows)
set(delivery_archive ${CMAKE_BINARY_DIR}/TRV-delivery-windows.zip)
if(icons)
    add_custom_command(
        OUTPUT ${delivery_archive}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${delivery} ${delivery_archive}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${delivery}/Files/TRV
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:TRVInstall> $<TARGET_FILE:zorActiveX>
                ${CMAKE_CURRENT_BINARY_DIR}/package/TRVInstall.ini ${delivery}/
        COMMAND ${CMAKE_COMMAND} -E copy ${TRV_AGENT_PACKAGE_FILES} ${icons} ${delivery}/Files/TRV/
        COMMAND ${CMAKE_COMMAND} -E chdir ${delivery}
                ${CMAKE_COMMAND} -E tar cf ${delivery_archive} --format=zip --
                TRVInstall.exe TRVInstall.ini zorActiveX.ocx Files
        DEPENDS TRVInstall zorActiveX ${TRV_AGENT_PACKAGE_TARGETS} ${icons}
                ${CMAKE_CURRENT_BINARY_DIR}/package/Parcelon.ini
                ${CMAKE_CURRENT_BINARY_DIR}/package/TRVInstall.ini
        COMMENT "Laying out and packing the Windows delivery package"
        COMMAND_EXPAND_LISTS
        VERBATIM
    )
    add_custom_target(delivery-windows ALL DEPENDS ${delivery_archive})
else()
    add_custom_target(delivery-windows
        COMMAND ${CMAKE_COMMAND} -E echo
                "delivery-windows: the message icons are missing; configure with -DTRV_MESSAGE_ICON_FOLDER=<linux build>/agent"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM
    )
endif()
