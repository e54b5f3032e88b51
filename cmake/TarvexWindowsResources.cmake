# The Windows executable's own resources: its icon, the program's picture at the sizes Explorer and the task bar
# ask for (rasterized like the window's pictures, packed by ImageMagick), and its version block. Without
# ImageMagick on the build machine the executable has no icon of its own; everything else is the same.
function(tarvex_add_windows_resources target icons_dir)
    find_program(TARVEX_RSVG_CONVERT rsvg-convert REQUIRED)
    find_program(TARVEX_MAGICK NAMES magick convert)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/windows_resources)
    set(TARVEX_RC_ICON "")
    if(TARVEX_MAGICK)
        set(ico ${out}/QimTarvex.ico)
        set(pngs)
        set(commands)
        foreach(size 16 24 32 48 64 256)
            # The 16-pixel drawing is made for its size; the larger ones come from the 32-pixel drawing.
            set(svg ${icons_dir}/tarvex32.svg)
            if(size LESS 32)
                set(svg ${icons_dir}/tarvex16.svg)
            endif()
            list(APPEND commands COMMAND ${TARVEX_RSVG_CONVERT} -w ${size} -h ${size} -o ${out}/icon${size}.png ${svg})
            list(APPEND pngs ${out}/icon${size}.png)
        endforeach()
        add_custom_command(
            OUTPUT ${ico}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
            ${commands}
            COMMAND ${TARVEX_MAGICK} ${pngs} ${ico}
            DEPENDS ${icons_dir}/tarvex16.svg ${icons_dir}/tarvex32.svg
            COMMENT "Making QimTarvex.ico"
            VERBATIM)
        set(TARVEX_RC_ICON "1 ICON \"${ico}\"")
    else()
        message(STATUS "No ImageMagick (magick or convert): QimTarvex.exe is built without its icon")
    endif()
    set(TARVEX_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},0,0")
    configure_file(${PROJECT_SOURCE_DIR}/cmake/QimTarvex.rc.in ${out}/QimTarvex.rc @ONLY)
    target_sources(${target} PRIVATE ${out}/QimTarvex.rc)
    if(TARVEX_MAGICK)
        set_source_files_properties(${out}/QimTarvex.rc PROPERTIES OBJECT_DEPENDS ${ico})
    endif()
endfunction()
