# The delivery package for Linux: the registration tool beside the installer, the icons
# beside the agent; laid out in <build>/delivery/ and packed (TRV_DELIVERY_ARCHIVE) by the
# target `delivery`, part of every build.
configure_file(package/TRVInstall.ini ${CMAKE_CURRENT_BINARY_DIR}/package/TRVInstall.ini @ONLY NEWLINE_STYLE CRLF)

install(TARGETS trvregister RUNTIME DESTINATION .)
list(APPEND TRV_DELIVERY_DEPENDS trvregister)
if(TARGET trv_agent_icons)
    install(FILES ${TRV_AGENT_ICON_FILES} DESTINATION ${TRV_AGENT_FOLDER})
    list(APPEND TRV_DELIVERY_DEPENDS trv_agent_icons)
endif()

include(Delivery.cmake)
trv_add_delivery_target(delivery ALL)
