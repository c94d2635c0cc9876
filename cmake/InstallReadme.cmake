# tavik_install_readme(SOURCE COMPONENT): the archive's README.txt from packaging/SOURCE. Windows archives
# get CR LF line ends, which every Windows editor shows as lines (older Notepad shows LF text as one line).
function(tavik_install_readme source component)
    set(file ${PROJECT_SOURCE_DIR}/packaging/${source})
    if(WIN32)
        configure_file(${file} ${CMAKE_CURRENT_BINARY_DIR}/${source} @ONLY NEWLINE_STYLE CRLF)
        set(file ${CMAKE_CURRENT_BINARY_DIR}/${source})
    endif()
    install(FILES ${file} DESTINATION . RENAME README.txt COMPONENT ${component})
endfunction()
