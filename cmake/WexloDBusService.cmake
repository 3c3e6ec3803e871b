# Lets the session bus start an executable on demand under a bus name:
#
#   wexlo_add_dbus_service(<target> NAME <bus name>)
#
# generates <build>/share/dbus-1/services/<bus name>.service, whose Exec line
# is the target's file in the build tree. A bus whose service directories
# include <build>/share/dbus-1/services (the tests' private buses do) starts
# the target the first time a client asks for the name. The installed copy,
# with the installed path, is written to <build>/install/dbus-1/services/ and
# installed to share/dbus-1/services.
include_guard(GLOBAL)

set(WEXLO_DBUS_SERVICE_DIRECTORY ${CMAKE_BINARY_DIR}/share/dbus-1/services
    CACHE INTERNAL "Where the build tree's D-Bus service files are generated")

function(wexlo_add_dbus_service target)
  cmake_parse_arguments(ARG "" "NAME;INSTALL_PATH" "" ${ARGN})
  if(NOT ARG_NAME MATCHES "^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$")
    message(FATAL_ERROR "wexlo_add_dbus_service(${target}): \"${ARG_NAME}\" is not a bus name")
  endif()
  if(NOT ARG_INSTALL_PATH)
    set(ARG_INSTALL_PATH "${CMAKE_INSTALL_PREFIX}/libexec/wexlo/$<TARGET_FILE_NAME:${target}>")
  endif()
  file(GENERATE OUTPUT ${WEXLO_DBUS_SERVICE_DIRECTORY}/${ARG_NAME}.service
       CONTENT "[D-BUS Service]\nName=${ARG_NAME}\nExec=$<TARGET_FILE:${target}>\n")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/install/dbus-1/services/${ARG_NAME}.service
       CONTENT "[D-BUS Service]\nName=${ARG_NAME}\nExec=${ARG_INSTALL_PATH}\n")
  install(FILES ${CMAKE_BINARY_DIR}/install/dbus-1/services/${ARG_NAME}.service DESTINATION share/dbus-1/services)
endfunction()
