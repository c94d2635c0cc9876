# The names in the version blocks of the players' executables (TavikPatch.exe, TavikUnpack.exe), which the
# system shows in a file's properties and its warnings. Build settings in UTF-8; TAVIK_RC_<FIELD> holds each
# as a resource script writes it (a quotation mark inside a string twice).
set(TAVIKPATCH_COMPANY_NAME "Tavik" CACHE STRING "The publisher's name in the version block (CompanyName)")
set(TAVIKPATCH_PRODUCT_NAME "TavikPatch" CACHE STRING "ProductName in the version block")
set(TAVIKPATCH_FILE_DESCRIPTION "Tavik client updater" CACHE STRING
    "FileDescription in TavikPatch.exe's version block")
set(TAVIKPATCH_UNPACK_FILE_DESCRIPTION "Tavik client patch command" CACHE STRING
    "FileDescription in TavikUnpack.exe's version block")
set(TAVIKPATCH_LEGAL_COPYRIGHT "" CACHE STRING
    "LegalCopyright in the version block; empty: \"Copyright (C) \" and the company name")
set(TAVIK_LEGAL_COPYRIGHT_TEXT "${TAVIKPATCH_LEGAL_COPYRIGHT}")
if(TAVIK_LEGAL_COPYRIGHT_TEXT STREQUAL "")
    set(TAVIK_LEGAL_COPYRIGHT_TEXT "Copyright (C) ${TAVIKPATCH_COMPANY_NAME}")
endif()
foreach(field COMPANY_NAME PRODUCT_NAME FILE_DESCRIPTION UNPACK_FILE_DESCRIPTION)
    string(REPLACE "\"" "\"\"" TAVIK_RC_${field} "${TAVIKPATCH_${field}}")
endforeach()
string(REPLACE "\"" "\"\"" TAVIK_RC_LEGAL_COPYRIGHT "${TAVIK_LEGAL_COPYRIGHT_TEXT}")
