# trv_add_delivery_target(NAME [ALL]): a target that lays out <build>/delivery/ with the
# install rules and packs it reproducibly as TRV_DELIVERY_ARCHIVE (cmake/PackDelivery.cmake).
function(trv_add_delivery_target name)
    set(folder ${CMAKE_BINARY_DIR}/delivery)
    add_custom_command(
        OUTPUT ${TRV_DELIVERY_ARCHIVE}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${folder}
        COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${folder}
        COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DARCHIVE=${TRV_DELIVERY_ARCHIVE}
                -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/PackDelivery.cmake
        DEPENDS ${TRV_DELIVERY_DEPENDS} ${CMAKE_CURRENT_BINARY_DIR}/package/TRVInstall.ini
                ${PROJECT_SOURCE_DIR}/cmake/PackDelivery.cmake
        COMMENT "Laying out and packing the delivery package"
        VERBATIM
    )
    add_custom_target(${name} ${ARGN} DEPENDS ${TRV_DELIVERY_ARCHIVE})
endfunction()
