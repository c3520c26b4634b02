# The documents as a reader gets them: README.md and docs/ (docs/es/ in
# Spanish) beside an HTML page of each, the pictures they show and LICENSE, in one
# tree, ${KRV_DOCUMENTS_DIR}, laid out as in the sources so that every link
# holds. The Debian package, the zip and the installer ship that tree.
# Target `documents`; without cmark-gfm there are no pages and the tests of
# the documents say so.
find_program(KRV_CMARK cmark-gfm)
set(KRV_DOCUMENTS_DIR ${CMAKE_BINARY_DIR}/documents)
file(GLOB krv_doc_sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/es/*.md)
file(GLOB krv_doc_pictures CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/docs/*.png)
set(KRV_DOCUMENTS README.md ${krv_doc_sources})
set(krv_documents_out)
# The licence too, which the README links.
foreach(doc ${KRV_DOCUMENTS} ${krv_doc_pictures} LICENSE)
  add_custom_command(OUTPUT ${KRV_DOCUMENTS_DIR}/${doc}
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${doc} ${KRV_DOCUMENTS_DIR}/${doc}
      DEPENDS ${PROJECT_SOURCE_DIR}/${doc}
      VERBATIM)
  list(APPEND krv_documents_out ${KRV_DOCUMENTS_DIR}/${doc})
endforeach()
if(KRV_CMARK)
  foreach(doc ${KRV_DOCUMENTS})
    string(REGEX REPLACE "\\.md$" ".html" page ${doc})
    set(lang en)
    if(doc MATCHES "^docs/es/")
      set(lang es)
    endif()
    add_custom_command(OUTPUT ${KRV_DOCUMENTS_DIR}/${page}
        COMMAND ${CMAKE_COMMAND} -DCMARK=${KRV_CMARK} -DIN=${PROJECT_SOURCE_DIR}/${doc}
                -DOUT=${KRV_DOCUMENTS_DIR}/${page} -DLANG=${lang}
                -P ${PROJECT_SOURCE_DIR}/cmake/markdown_page.cmake
        DEPENDS ${PROJECT_SOURCE_DIR}/${doc} ${PROJECT_SOURCE_DIR}/cmake/markdown_page.cmake
        VERBATIM)
    list(APPEND krv_documents_out ${KRV_DOCUMENTS_DIR}/${page})
  endforeach()
else()
  message(STATUS "cmark-gfm not found: the documents without their HTML pages (Debian package cmark-gfm)")
endif()
add_custom_target(documents ALL DEPENDS ${krv_documents_out})
set(KRV_DOCUMENT_FILES ${krv_documents_out})
