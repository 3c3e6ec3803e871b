# The in-app documents, placed in the build tree's resource folder
# (share/wexlo) where the application's bundle finds them, and installed
# there. The licence agreement is the repository's LICENSE and the privacy
# policy docs/PRIVACY.md, each shown as written; the not-found page is
# required.
set(wexlo_docs_source ${CMAKE_CURRENT_LIST_DIR}/Resources)
set(wexlo_docs_output ${CMAKE_BINARY_DIR}/share/wexlo)
if(NOT EXISTS ${wexlo_docs_source}/404.html)
  message(FATAL_ERROR "The documentation's not-found page 404.html is missing")
endif()
foreach(page 404.html Documentation/Legal/Licenses.html Documentation/ScriptingWexlo.html Documentation/Help.html)
  configure_file(${wexlo_docs_source}/${page} ${wexlo_docs_output}/${page} COPYONLY)
endforeach()

set(wexlo_legal_pages)
foreach(spec "EULA|${PROJECT_SOURCE_DIR}/LICENSE|Licence agreement|The licence agreement has not been supplied with this copy of Wexlo."
             "PrivacyPolicy|${PROJECT_SOURCE_DIR}/docs/PRIVACY.md|Privacy policy|The privacy policy is missing from this copy of Wexlo.")
  string(REPLACE "|" ";" spec "${spec}")
  list(GET spec 0 name)
  list(GET spec 1 source)
  list(GET spec 2 title)
  list(GET spec 3 missing)
  set(output ${wexlo_docs_output}/Documentation/Legal/${name}.html)
  # Configure again when a file appears in or leaves the source's folder,
  # so the page follows a LICENSE supplied later.
  get_filename_component(source_folder ${source} DIRECTORY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source_folder})
  set(depends ${CMAKE_SOURCE_DIR}/cmake/WexloDocumentationPage.cmake)
  if(EXISTS ${source})
    list(APPEND depends ${source})
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${wexlo_docs_output}/Documentation/Legal
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${output} "-DTITLE=${title}" "-DMISSING=${missing}"
            -P ${CMAKE_SOURCE_DIR}/cmake/WexloDocumentationPage.cmake
    DEPENDS ${depends} VERBATIM)
  list(APPEND wexlo_legal_pages ${output})
endforeach()
add_custom_target(WexloDocumentation ALL DEPENDS ${wexlo_legal_pages})
add_dependencies(WexloApp WexloDocumentation)

install(FILES ${wexlo_docs_source}/404.html DESTINATION share/wexlo)
install(FILES ${wexlo_docs_source}/Documentation/ScriptingWexlo.html ${wexlo_docs_source}/Documentation/Help.html
        DESTINATION share/wexlo/Documentation)
install(FILES ${wexlo_legal_pages} ${wexlo_docs_source}/Documentation/Legal/Licenses.html
        DESTINATION share/wexlo/Documentation/Legal)
