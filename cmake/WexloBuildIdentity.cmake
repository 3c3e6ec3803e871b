# The product's identity is a build setting: every bundle, service, queue and
# log identifier and the app-group identifier are formed from these three values.
set(WEXLO_VENDOR_PREFIX "org.wexlo" CACHE STRING "Vendor reverse-DNS prefix")
set(WEXLO_TEAM_IDENTIFIER "WEXLOTEAM1" CACHE STRING "Signing team identifier")
set(WEXLO_PRODUCT_WORD "Wexlo" CACHE STRING "Product word used in identifiers")
set(WEXLO_SHORT_VERSION "${PROJECT_VERSION}" CACHE STRING "Short version of every deliverable")
set(WEXLO_BUILD_NUMBER "1" CACHE STRING "Build number of every deliverable")
set(WEXLO_COPYRIGHT "Copyright © 2026 The Wexlo developers. All rights reserved." CACHE STRING
    "Copyright line of the about window")
# It is written into a C++ string literal of the build settings.
if(WEXLO_COPYRIGHT MATCHES "[\"\\]")
  message(FATAL_ERROR "WEXLO_COPYRIGHT may hold neither quotes nor backslashes")
endif()
# Newest platform level that this build implements, the newest any version gate
# names; version gates compare to it (WEXLO_OS_VERSION overrides it in tests).
set(WEXLO_PLATFORM_VERSION "27.0.0" CACHE STRING "Platform level for version gates")
# The asset server: production and staging hosts inside the product's domain.
# The defaults lie in the reserved .invalid domain, so no request leaves the
# computer until a distributor sets real names.
set(WEXLO_ASSET_PRODUCTION_HOST "assets.wexlo.invalid" CACHE STRING "Production asset server host")
set(WEXLO_ASSET_STAGING_HOST "assets-staging.wexlo.invalid" CACHE STRING "Staging asset server host")
set(WEXLO_ASSET_PRODUCT_DOMAIN "wexlo.invalid" CACHE STRING "Domain of the product's asset hosts")
# Update feeds, release notes, the analytics relay and the web pages: hosts of the product's
# own services, in the reserved .invalid domain until a distributor sets them.
set(WEXLO_UPDATE_HOST "updates.wexlo.invalid" CACHE STRING "Host of the update feeds")
set(WEXLO_FIRMWARE_HOST "firmware.wexlo.invalid" CACHE STRING "Host of the headset firmware service")
set(WEXLO_RELEASE_NOTES_HOST "releasenotes.wexlo.invalid" CACHE STRING "Host of the release-notes pages")
set(WEXLO_ANALYTICS_RELAY_HOST "telemetry.wexlo.invalid" CACHE STRING "Host of the analytics relay")
set(WEXLO_WEB_HOST "www.wexlo.invalid" CACHE STRING "Host of the product's web pages (help)")
# The edition sold through an outside subscription store: the store's display
# name, and whether this build is that edition.
set(WEXLO_STORE_EDITION_NAME "Partner Store" CACHE STRING "Display name of the outside store of the store edition")
option(WEXLO_STORE_EDITION_BUILD "Build the store edition" OFF)
if(WEXLO_STORE_EDITION_BUILD)
  set(WEXLO_STORE_EDITION_BUILD_VALUE true)
else()
  set(WEXLO_STORE_EDITION_BUILD_VALUE false)
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/wexlo/BuildSettings.hpp @ONLY)
