# The window's pictures are drawn as SVG files and shipped as PNGs: every SVG of a folder is rasterized at build
# time on the build machine (rsvg-convert) at the size its <svg> element names (1x) and at twice that (2x), and the
# PNGs are compiled into the target as resources under :/icons/ (name.png, name@2x.png). The program needs no SVG
# renderer at run time, on any system, and every system ships the same pixels.
function(tarvex_add_pictures target dir)
    find_program(TARVEX_RSVG_CONVERT rsvg-convert REQUIRED)
    file(GLOB svgs CONFIGURE_DEPENDS ${dir}/*.svg)
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/pictures/icons)
    set(pngs)
    foreach(svg IN LISTS svgs)
        get_filename_component(stem ${svg} NAME_WE)
        # The size is read when CMake runs: a changed SVG runs it again.
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${svg})
        file(READ ${svg} text)
        if(NOT text MATCHES "<svg[^>]*[ \t\r\n]width=\"([0-9]+)\"")
            message(FATAL_ERROR "${svg}: the <svg> element names no whole-pixel width")
        endif()
        set(size ${CMAKE_MATCH_1})
        if(NOT text MATCHES "<svg[^>]*[ \t\r\n]height=\"([0-9]+)\"")
            message(FATAL_ERROR "${svg}: the <svg> element names no whole-pixel height")
        endif()
        set(height ${CMAKE_MATCH_1})
        math(EXPR size2 "${size} * 2")
        math(EXPR height2 "${height} * 2")
        add_custom_command(
            OUTPUT ${out_dir}/${stem}.png ${out_dir}/${stem}@2x.png
            COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
            COMMAND ${TARVEX_RSVG_CONVERT} -w ${size} -h ${height} -o ${out_dir}/${stem}.png ${svg}
            COMMAND ${TARVEX_RSVG_CONVERT} -w ${size2} -h ${height2} -o ${out_dir}/${stem}@2x.png ${svg}
            DEPENDS ${svg}
            COMMENT "Rasterizing ${stem}.svg"
            VERBATIM)
        list(APPEND pngs ${out_dir}/${stem}.png ${out_dir}/${stem}@2x.png)
    endforeach()
    qt_add_resources(${target} tarvex_pictures PREFIX / BASE ${CMAKE_CURRENT_BINARY_DIR}/pictures FILES ${pngs})
endfunction()
