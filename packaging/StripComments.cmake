# Run by CPack on its staging folder before it makes the package
# (CPACK_PRE_BUILD_SCRIPTS): takes the .comment section, the compilers' and
# linker's version strings, out of every ELF file, as Debian's dh_strip
# does. The debug information is moved out afterwards by the DEB generator.
if(NOT CPACK_TEMPORARY_DIRECTORY)
  message(FATAL_ERROR "StripComments.cmake: CPACK_TEMPORARY_DIRECTORY is not set")
endif()
find_program(WEXLO_OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(stripped 0)
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${WEXLO_OBJCOPY} --remove-section=.comment "${file}"
      RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "objcopy --remove-section=.comment ${file}: ${error}")
    endif()
    math(EXPR stripped "${stripped} + 1")
  endif()
endforeach()
message(STATUS "StripComments.cmake: .comment taken out of ${stripped} ELF files")
