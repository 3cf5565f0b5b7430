# The delivery package for Linux: <build>/delivery/, packed as <build>/TRV-delivery.tar.gz
# (the files at the top of the archive); part of every build.
configure_file(package/TRVInstall.ini ${CMAKE_CURRENT_BINARY_DIR}/package/TRVInstall.ini @ONLY NEWLINE_STYLE CRLF)

set(delivery ${CMAKE_BINARY_DIR}/delivery)
set(delivery_archive ${CMAKE_BINARY_DIR}/TRV-delivery.tar.gz)
add_custom_command(
    OUTPUT ${delivery_archive}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${delivery}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${delivery}/Files/TRV
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:TRVInstall> $<TARGET_FILE:trvregister>
            $<TARGET_FILE:zorActiveX> ${CMAKE_CURRENT_BINARY_DIR}/package/TRVInstall.ini
            ${delivery}/
    COMMAND ${CMAKE_COMMAND} -E copy ${TRV_AGENT_PACKAGE_FILES} ${delivery}/Files/TRV/
    COMMAND ${CMAKE_COMMAND} -E chdir ${delivery}
            ${CMAKE_COMMAND} -E tar czf ${delivery_archive} --
            TRVInstall TRVInstall.ini trvregister zorActiveX.ocx Files
    DEPENDS TRVInstall trvregister zorActiveX ${TRV_AGENT_PACKAGE_TARGETS}
            ${CMAKE_CURRENT_BINARY_DIR}/package/Parcelon.ini
            ${CMAKE_CURRENT_BINARY_DIR}/package/TRVInstall.ini
    COMMENT "Laying out and packing the delivery package"
    COMMAND_EXPAND_LISTS
    VERBATIM
)
add_custom_target(delivery ALL DEPENDS ${delivery_archive})
