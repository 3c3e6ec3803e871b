# Records the build identity in an executable, in place of a code signature:
#
#   wexlo_record_executable_identity(<target> IDENTIFIER <identifier>
#                                    [APP_GROUPS <group>...] [NO_APP_GROUP]
#                                    [APP_EXTENSION])
#
# adds an ELF note (owner "Wexlo", type 1, section ".note.wexlo.identity")
# holding "key=value" lines: identifier, team (WEXLO_TEAM_IDENTIFIER),
# shortVersion (WEXLO_SHORT_VERSION), build (WEXLO_BUILD_NUMBER) and one
# appGroup line per app group. The product's app group (team + ".group." +
# vendor prefix + "." + product word) is recorded unless NO_APP_GROUP is given.
# APP_EXTENSION adds the line "appExtension=1" (an application extension,
# such as the widget extension, which never writes the asset folders).
# The XPC layer checks its peers against this note.
include_guard(GLOBAL)

function(wexlo_record_executable_identity target)
  cmake_parse_arguments(ARG "NO_APP_GROUP;APP_EXTENSION" "IDENTIFIER" "APP_GROUPS" ${ARGN})
  if(NOT ARG_IDENTIFIER)
    message(FATAL_ERROR "wexlo_record_executable_identity(${target}): IDENTIFIER is required")
  endif()
  set(groups ${ARG_APP_GROUPS})
  if(NOT ARG_NO_APP_GROUP)
    list(PREPEND groups "${WEXLO_TEAM_IDENTIFIER}.group.${WEXLO_VENDOR_PREFIX}.${WEXLO_PRODUCT_WORD}")
  endif()
  set(text "identifier=${ARG_IDENTIFIER}\nteam=${WEXLO_TEAM_IDENTIFIER}\nshortVersion=${WEXLO_SHORT_VERSION}\nbuild=${WEXLO_BUILD_NUMBER}\n")
  foreach(group IN LISTS groups)
    string(APPEND text "appGroup=${group}\n")
  endforeach()
  if(ARG_APP_EXTENSION)
    string(APPEND text "appExtension=1\n")
  endif()
  foreach(value IN ITEMS "${ARG_IDENTIFIER}" "${WEXLO_TEAM_IDENTIFIER}" "${WEXLO_SHORT_VERSION}"
                         "${WEXLO_BUILD_NUMBER}" ${groups})
    if(NOT value MATCHES "^[A-Za-z0-9._-]+$")
      message(FATAL_ERROR "wexlo_record_executable_identity(${target}): \"${value}\" may hold only [A-Za-z0-9._-]")
    endif()
  endforeach()

  string(LENGTH "${text}" length)
  math(EXPR WEXLO_IDENTITY_SIZE "${length} + 1")
  math(EXPR WEXLO_IDENTITY_PADDED_SIZE "(${WEXLO_IDENTITY_SIZE} + 3) / 4 * 4")
  string(REPLACE "\n" "\\n" WEXLO_IDENTITY_LITERAL "${text}")
  set(source ${CMAKE_BINARY_DIR}/generated/identity/${target}_identity.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ExecutableIdentityNote.cpp.in ${source} @ONLY)
  target_sources(${target} PRIVATE ${source})
  # AddressSanitizer pads and realigns globals, which would break the note's
  # layout; the note holds no code to check.
  set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS "-fno-sanitize=all")
endfunction()
