# Installed files whose text names installed paths (D-Bus service files, the
# user unit, desktop entries) are written by the install step itself, so that
# they name the prefix given to it (cmake --install --prefix, CPack's staging
# for /usr), not only the one the build was configured with:
#
#   wexlo_install_text(DESTINATION <folder> NAME <file> CONTENT <text>)
#
# "@PREFIX@" in the text becomes the installation's prefix, "@UNIT_PREFIX@" the
# prefix as a systemd unit's quoted word holds it (\ and " escaped, % doubled), "@PROGRAM_FOLDER@"
# <prefix>/bin/ (empty where the prefix holds characters a desktop entry's
# Exec line would need quoted: the program is then found on PATH); the file joins
# the install manifest like every installed file. <folder> "@USER_UNITS@" is
# where the user manager finds units under that prefix: lib/systemd/user below
# /usr, else share/systemd/user (~/.local/share/systemd/user for ~/.local).
# Generator expressions ($<TARGET_FILE_NAME:...>) work in <text>.
include_guard(GLOBAL)

# The application icon's name in the hicolor theme (packaging/icons/).
set(WEXLO_ICON_NAME wexlo CACHE INTERNAL "The application icon's theme name")

function(wexlo_install_text)
  # PARSE_ARGV keeps the semicolons of the text (a desktop entry's lists).
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "DESTINATION;NAME;CONTENT" "")
  if(NOT ARG_DESTINATION OR NOT ARG_NAME)
    message(FATAL_ERROR "wexlo_install_text: DESTINATION and NAME are needed")
  endif()
  install(CODE "
    set(wexlo_folder [==[${ARG_DESTINATION}]==])
    if(wexlo_folder STREQUAL \"@USER_UNITS@\")
      if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/|$)\")
        set(wexlo_folder lib/systemd/user)
      else()
        set(wexlo_folder share/systemd/user)
      endif()
    endif()
    set(wexlo_program_folder \"\")
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/[A-Za-z0-9/._+-]*$\")
      set(wexlo_program_folder \"\${CMAKE_INSTALL_PREFIX}/bin/\")
    endif()
    string(REPLACE [=[\\]=] [=[\\\\]=] wexlo_unit_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    string(REPLACE [=[\"]=] [=[\\\"]=] wexlo_unit_prefix \"\${wexlo_unit_prefix}\")
    string(REPLACE [=[%]=] [=[%%]=] wexlo_unit_prefix \"\${wexlo_unit_prefix}\")
    string(REPLACE \"@UNIT_PREFIX@\" \"\${wexlo_unit_prefix}\" wexlo_text [==[${ARG_CONTENT}]==])
    string(REPLACE \"@PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" wexlo_text \"\${wexlo_text}\")
    string(REPLACE \"@PROGRAM_FOLDER@\" \"\${wexlo_program_folder}\" wexlo_text \"\${wexlo_text}\")
    set(wexlo_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${wexlo_folder}/${ARG_NAME}\")
    message(STATUS \"Installing: \${wexlo_file}\")
    file(WRITE \"\${wexlo_file}\" \"\${wexlo_text}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${wexlo_file}\")")
endfunction()

#   wexlo_install_man_page(<page> [TARGET <target that makes it>])
#
# Installs the manual page <page> (<name>.<section>, in the build tree or the
# source tree) into share/man/man<section>, compressed with gzip -9n as Debian
# policy asks; the compressed page is made at build time beside the build
# tree's pages (share/man/man<section>/<name>.<section>.gz).
function(wexlo_install_man_page page)
  cmake_parse_arguments(ARG "" "TARGET" "" ${ARGN})
  get_filename_component(name ${page} NAME)
  if(NOT name MATCHES "\\.([1-9])$")
    message(FATAL_ERROR "wexlo_install_man_page: ${page} is not named <name>.<section>")
  endif()
  set(folder ${CMAKE_BINARY_DIR}/share/man/man${CMAKE_MATCH_1})
  set(compressed ${folder}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${page} ${compressed}
    DEPENDS ${page} VERBATIM)
  string(MAKE_C_IDENTIFIER "man_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${compressed})
  if(ARG_TARGET)
    add_dependencies(${target} ${ARG_TARGET})
  endif()
  install(FILES ${compressed} DESTINATION share/man/man${CMAKE_MATCH_1})
endfunction()
