# Install rules, in two components that make the two Debian packages:
# "development" (libquinvel-dev: headers, static libraries, CMake package,
# pkg-config file) and "program" (charcodes: the program, its manual page).
include(CMakePackageConfigHelpers)

set(QUINVEL_LICENSE "MIT")
set(QUINVEL_PACKAGE_MAINTAINER "The quinvel authors <quinvel@example.org>" CACHE STRING
  "Maintainer named in the Debian packages and their copyright files")
set(QUINVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quinvel)

# The targets name their include folder themselves (INSTALL_INTERFACE).
install(TARGETS quinvel quinvel_crt quinvel_crt_core
  EXPORT quinvelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# A stripped install (cpack, "cmake --install --strip") also drops the
# compiler's .comment notes, as Debian's own tools do: lintian would name
# them as unneeded.
function(quinvel_install_drop_comment file component)
  if(NOT CMAKE_OBJCOPY)
    return()
  endif()
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\" COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
endfunction()
foreach(library quinvel quinvel_crt quinvel_crt_core)
  quinvel_install_drop_comment(${CMAKE_INSTALL_LIBDIR}/lib${library}.a development)
endforeach()
# Only the public headers: quinvel/quinvel.hpp and quinvel/crt.hpp, each
# from the folder of the layer it belongs to.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/quinvel/include/ ${PROJECT_SOURCE_DIR}/crt/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT quinvelTargets NAMESPACE quinvel:: DESTINATION ${QUINVEL_CMAKE_DIR}
  COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quinvelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quinvelConfig.cmake
  INSTALL_DESTINATION ${QUINVEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quinvelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quinvelConfig.cmake
              ${PROJECT_BINARY_DIR}/quinvelConfigVersion.cmake
  DESTINATION ${QUINVEL_CMAKE_DIR} COMPONENT development)

# The archives link only with the C++ library they were compiled with. Built
# on libstdc++, as GCC and Debian's clang are by default, the installed
# targets and the .pc file tell the headers so, and these stop a consumer on
# libc++ with that word instead of a page of undefined references.
include(CheckCXXSourceCompiles)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles("#include <cstddef>
#ifndef __GLIBCXX__
#error another C++ library
#endif
int quinvel_on_libstdcxx;" QUINVEL_ON_LIBSTDCXX)
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
unset(CMAKE_REQUIRED_QUIET)
set(QUINVEL_PC_DEFINES "")
if(QUINVEL_ON_LIBSTDCXX)
  target_compile_definitions(quinvel_crt INTERFACE $<INSTALL_INTERFACE:QUINVEL_ARCHIVES_FOR_LIBSTDCXX>)
  set(QUINVEL_PC_DEFINES " -DQUINVEL_ARCHIVES_FOR_LIBSTDCXX")
endif()

# The .pc file lies beside the libraries, in the multiarch folder where
# there is one, and finds every path from where it lies, so the tree can
# move. Its paths do not go through ${prefix}: "pkg-config --define-prefix"
# takes the prefix to be two folders above the file, one short of the
# prefix in lib/<multiarch>/pkgconfig, and changes that variable alone.
set(QUINVEL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
function(quinvel_path_from_pc_dir variable target)
  file(RELATIVE_PATH path "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${target}")
  string(REGEX REPLACE "/$" "" path "${path}")
  if(path STREQUAL "")
    set(path ".")
  endif()
  set(${variable} "${path}" PARENT_SCOPE)
endfunction()
quinvel_path_from_pc_dir(QUINVEL_PC_TO_PREFIX "${CMAKE_INSTALL_PREFIX}")
quinvel_path_from_pc_dir(QUINVEL_PC_TO_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
quinvel_path_from_pc_dir(QUINVEL_PC_TO_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/quinvel.pc.in ${PROJECT_BINARY_DIR}/quinvel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quinvel.pc DESTINATION ${QUINVEL_PC_DIR}
  COMPONENT development)

# The copyright file each Debian package carries, in the machine-readable
# format, made from LICENSE: the licence text indented, blank lines as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE quinvel_licence_text)
string(REGEX REPLACE "^.*\n(Permission )" "\\1" quinvel_licence_text "${quinvel_licence_text}")
string(STRIP "${quinvel_licence_text}" quinvel_licence_text)
string(REPLACE "\n\n" "\n.\n" quinvel_licence_text "${quinvel_licence_text}")
string(REPLACE "\n" "\n " quinvel_licence_text "${quinvel_licence_text}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quinvel
Upstream-Contact: ${QUINVEL_PACKAGE_MAINTAINER}

Files: *
Copyright: 2026 the quinvel authors
License: ${QUINVEL_LICENSE}

License: ${QUINVEL_LICENSE}
 ${quinvel_licence_text}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libquinvel-dev COMPONENT development)

# A file compressed as Debian wants it, ${PROJECT_BINARY_DIR}/<name>.gz:
# gzip -9, no name or time stamp inside, so the same file gives the same
# bytes; made by the target `target`.
function(quinvel_gzip source target)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.gz
    COMMAND gzip -9 -n -c ${source} > ${PROJECT_BINARY_DIR}/${name}.gz
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${PROJECT_BINARY_DIR}/${name}.gz)
endfunction()

# The library's manual page, quinvel(3), goes with the headers.
quinvel_gzip(${PROJECT_SOURCE_DIR}/doc/quinvel.3 quinvel_manual)
install(FILES ${PROJECT_BINARY_DIR}/quinvel.3.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)

# The Debian changelog each package carries.
quinvel_gzip(${PROJECT_SOURCE_DIR}/cmake/changelog.Debian quinvel_debian_changelog)
install(FILES ${PROJECT_BINARY_DIR}/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libquinvel-dev COMPONENT development)
# What lintian says of every package made outside Debian's archive, and why.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME libquinvel-dev
  COMPONENT development)

if(QUINVEL_BUILD_PROGRAM)
  install(TARGETS charcodes RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  quinvel_install_drop_comment(${CMAKE_INSTALL_BINDIR}/charcodes program)
  quinvel_gzip(${PROJECT_SOURCE_DIR}/doc/charcodes.1 charcodes_manual)
  install(FILES ${PROJECT_BINARY_DIR}/charcodes.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/charcodes COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME charcodes COMPONENT program)
endif()
