# Build steps of the localized-string table, WexFoundation/Localization/LocalizedStrings.json.
#
#   wexlo_generate_localized_strings(TARGET <target>)
#     Generates the accessors (LocalizedStrings.hpp/.cpp under the build tree's
#     generated/WexFoundation/Localization/) and adds them to <target>.
#
#   wexlo_generate_localized_strings(TARGET <target> TABLE <json> STRUCT <name>
#                                    NAMESPACE <ns> INCLUDE_PATH <folder> DOMAIN <domain>)
#     An application's own table: <name>.hpp/.cpp under generated/<folder>/,
#     struct <name> in namespace <ns>, looked up in the text domain <domain>.
#
#   wexlo_add_translations(TARGET <target> DOMAIN <domain> DIRECTORY <dir> [TABLE <json>])
#     Checks every <dir>/<language>.po against the table (each translation must
#     consume the same format arguments as its English default) and compiles it
#     to share/locale/<language>/LC_MESSAGES/<domain>.mo in the build tree,
#     installed to the same place under the prefix.
#     (msgfmt's own format check does not apply: each msgid is a key, not the
#     English text.)
#     The check runs before <target> builds, over whatever catalogues exist, and
#     again whenever a catalogue, the table or the tool changes.

set(WEXLO_PYTHON3 /usr/bin/python3 CACHE FILEPATH "Python interpreter of the build steps")
set(WEXLO_LOCALIZED_STRINGS_TABLE ${CMAKE_SOURCE_DIR}/WexFoundation/Localization/LocalizedStrings.json)
set(WEXLO_LOCALIZED_STRINGS_TOOL ${CMAKE_SOURCE_DIR}/WexFoundation/Localization/tools/localized_strings.py)
find_program(WEXLO_MSGFMT msgfmt)

function(wexlo_generate_localized_strings)
  cmake_parse_arguments(ARG "" "TARGET;TABLE;STRUCT;NAMESPACE;INCLUDE_PATH;DOMAIN" "" ${ARGN})
  if(ARG_STRUCT)
    set(table ${ARG_TABLE})
    set(out ${CMAKE_BINARY_DIR}/generated/${ARG_INCLUDE_PATH})
    set(name ${ARG_STRUCT})
    set(options --struct ${ARG_STRUCT} --namespace ${ARG_NAMESPACE} --include-path ${ARG_INCLUDE_PATH}
                --text-domain ${ARG_DOMAIN})
  else()
    set(table ${WEXLO_LOCALIZED_STRINGS_TABLE})
    set(out ${CMAKE_BINARY_DIR}/generated/WexFoundation/Localization)
    set(name LocalizedStrings)
    set(options)
  endif()
  # The vendor prefix enters one default; regenerate when it changes.
  file(CONFIGURE OUTPUT ${out}/vendor-prefix.txt CONTENT "${WEXLO_VENDOR_PREFIX}")
  add_custom_command(
    OUTPUT ${out}/${name}.hpp ${out}/${name}.cpp
    COMMAND ${WEXLO_PYTHON3} ${WEXLO_LOCALIZED_STRINGS_TOOL} generate
            --table ${table} --vendor-prefix ${WEXLO_VENDOR_PREFIX}
            --output-directory ${out} ${options}
    DEPENDS ${table} ${WEXLO_LOCALIZED_STRINGS_TOOL} ${out}/vendor-prefix.txt
    COMMENT "Generating the localized-string accessors of ${name}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${out}/${name}.hpp ${out}/${name}.cpp)
endfunction()

function(wexlo_add_translations)
  cmake_parse_arguments(ARG "" "TARGET;DOMAIN;DIRECTORY;TABLE" "" ${ARGN})
  if(NOT ARG_TABLE)
    set(ARG_TABLE ${WEXLO_LOCALIZED_STRINGS_TABLE})
  endif()
  file(GLOB catalogues CONFIGURE_DEPENDS ${ARG_DIRECTORY}/*.po)
  set(checked ${CMAKE_CURRENT_BINARY_DIR}/${ARG_DOMAIN}-translations.checked)
  add_custom_command(
    OUTPUT ${checked}
    COMMAND ${WEXLO_PYTHON3} ${WEXLO_LOCALIZED_STRINGS_TOOL} check
            --table ${ARG_TABLE} ${catalogues}
    COMMAND ${CMAKE_COMMAND} -E touch ${checked}
    DEPENDS ${catalogues} ${ARG_TABLE} ${WEXLO_LOCALIZED_STRINGS_TOOL}
    COMMENT "Checking the placeholders of the ${ARG_DOMAIN} translations"
    VERBATIM)
  set(outputs ${checked})
  if(catalogues AND NOT WEXLO_MSGFMT)
    message(FATAL_ERROR "msgfmt (Debian package gettext) is needed to compile ${ARG_DIRECTORY}/*.po")
  endif()
  foreach(catalogue IN LISTS catalogues)
    get_filename_component(language ${catalogue} NAME_WE)
    set(folder ${CMAKE_BINARY_DIR}/share/locale/${language}/LC_MESSAGES)
    add_custom_command(
      OUTPUT ${folder}/${ARG_DOMAIN}.mo
      COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
      COMMAND ${WEXLO_MSGFMT} -o ${folder}/${ARG_DOMAIN}.mo ${catalogue}
      DEPENDS ${catalogue} ${checked}
      VERBATIM)
    list(APPEND outputs ${folder}/${ARG_DOMAIN}.mo)
    install(FILES ${folder}/${ARG_DOMAIN}.mo DESTINATION share/locale/${language}/LC_MESSAGES)
  endforeach()
  add_custom_target(${ARG_DOMAIN}Translations DEPENDS ${outputs})
  add_dependencies(${ARG_TARGET} ${ARG_DOMAIN}Translations)
endfunction()
