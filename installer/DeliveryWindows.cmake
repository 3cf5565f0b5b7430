# The delivery package for Windows: the icons beside the agent; laid out in
# <build>/delivery/ and packed (TRV_DELIVERY_ARCHIVE) by the target `delivery-windows`.
#
# The agent's message icons are drawn by a tool that runs on the build machine. A native
# build draws them itself; a cross build takes them from TRV_MESSAGE_ICON_FOLDER (the agent
# folder of a Linux build of the same sources: <linux build>/agent). Without icons the
# package is incomplete: the target is not part of the default build and fails with a
# message when asked for, and so does `cmake --install`.
set(TRV_MESSAGE_ICON_FOLDER "" CACHE PATH
    "Folder holding W95MBX01.ICO to W95MBX04.ICO for the Windows delivery (cross builds)")
configure_file(package/TRVInstall-windows.ini ${CMAKE_CURRENT_BINARY_DIR}/package/TRVInstall.ini
               @ONLY NEWLINE_STYLE CRLF)

set(icons)
if(TARGET trv_agent_icons)
    set(icons ${TRV_AGENT_ICON_FILES})
    list(APPEND TRV_DELIVERY_DEPENDS trv_agent_icons)
elseif(TRV_MESSAGE_ICON_FOLDER)
    foreach(number 01 02 03 04)
        list(APPEND icons ${TRV_MESSAGE_ICON_FOLDER}/W95MBX${number}.ICO)
    endforeach()
    list(APPEND TRV_DELIVERY_DEPENDS ${icons})
endif()

set(missing_icons_text
    "the message icons are missing; configure with -DTRV_MESSAGE_ICON_FOLDER=<linux build>/agent")
if(icons)
    install(FILES ${icons} DESTINATION ${TRV_AGENT_FOLDER})
    include(Delivery.cmake)
    trv_add_delivery_target(delivery-windows ALL)
else()
    install(CODE "message(FATAL_ERROR \"${missing_icons_text}\")")
    add_custom_target(delivery-windows
        COMMAND ${CMAKE_COMMAND} -E echo "delivery-windows: ${missing_icons_text}"
        COMMAND ${CMAKE_COMMAND} -E false
        VERBATIM
    )
endif()
# The name the Linux build uses works here too.
add_custom_target(delivery)
add_dependencies(delivery delivery-windows)
