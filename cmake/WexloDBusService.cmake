# Lets the session bus start an executable on demand under a bus name:
#
#   wexlo_add_dbus_service(<target> NAME <bus name> [INSTALL])
#
# generates <build>/share/dbus-1/services/<bus name>.service, whose Exec line
# is the target's file in the build tree. A bus whose service directories
# include <build>/share/dbus-1/services (the tests' private buses do) starts
# the target the first time a client asks for the name. With INSTALL (the
# product's services, not the tests'), the install step writes the installed
# copy to <prefix>/share/dbus-1/services, naming
# <prefix>/libexec/wexlo/<program>, where the target is installed, and the
# target joins what 'make run' builds (wexlo_main_job).
include_guard(GLOBAL)
include(WexloInstall)

set(WEXLO_DBUS_SERVICE_DIRECTORY ${CMAKE_BINARY_DIR}/share/dbus-1/services
    CACHE INTERNAL "Where the build tree's D-Bus service files are generated")

function(wexlo_add_dbus_service target)
  cmake_parse_arguments(ARG "INSTALL" "NAME" "" ${ARGN})
  if(NOT ARG_NAME MATCHES "^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$")
    message(FATAL_ERROR "wexlo_add_dbus_service(${target}): \"${ARG_NAME}\" is not a bus name")
  endif()
  file(GENERATE OUTPUT ${WEXLO_DBUS_SERVICE_DIRECTORY}/${ARG_NAME}.service
       CONTENT "[D-BUS Service]\nName=${ARG_NAME}\nExec=$<TARGET_FILE:${target}>\n")
  if(ARG_INSTALL)
    # A product service the bus may start: 'make run' builds it.
    add_dependencies(wexlo_main_job ${target})
    wexlo_install_text(DESTINATION share/dbus-1/services NAME ${ARG_NAME}.service
      CONTENT "[D-BUS Service]\nName=${ARG_NAME}\nExec=@PREFIX@/libexec/wexlo/$<TARGET_FILE_NAME:${target}>\n")
  endif()
endfunction()
