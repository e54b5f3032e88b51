# The window's texts are Chinese in the code; each translation in src/ui/translations/*.ts (Qt Linguist) is
# compiled at build time with Qt's lrelease (Debian: qt6-l10n-tools) and built into the target as a resource
# under :/translations/ (qimtarvex_<language>.qm). lrelease runs on the build machine, so a cross-build uses the
# host's, as it does for the host's moc and rcc.
function(tarvex_add_translations target)
    find_program(TARVEX_LRELEASE lrelease
                 HINTS ${QT_HOST_PATH}/lib/qt6/bin ${QT_HOST_PATH}/bin /usr/lib/qt6/bin
                 NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/translations)
    set(qms)
    foreach(ts IN LISTS ARGN)
        get_filename_component(stem ${ts} NAME_WE)
        add_custom_command(
            OUTPUT ${out_dir}/${stem}.qm
            COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
            COMMAND ${TARVEX_LRELEASE} -silent ${ts} -qm ${out_dir}/${stem}.qm
            DEPENDS ${ts}
            COMMENT "Compiling the translation ${stem}.ts"
            VERBATIM)
        list(APPEND qms ${out_dir}/${stem}.qm)
    endforeach()
    qt_add_resources(${target} tarvex_translations PREFIX /translations BASE ${out_dir} FILES ${qms})
endfunction()
