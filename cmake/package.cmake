# Two Debian packages from the install components, made by scripts/package:
# a build configured for /usr, then "cpack -G DEB".
# charcodes: the program and its manual page, on the shared C and C++ run
# times. libquinvel-dev: headers, static libraries, CMake package,
# pkg-config file, the library's manual page. SOURCE_DATE_EPOCH, when set
# (scripts/package sets it), gives every file in them its time, so that two
# builds give the same bytes.
set(CPACK_PACKAGE_NAME quinvel)
set(CPACK_PACKAGE_VENDOR "the quinvel authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QUINVEL_PACKAGE_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_INSTALL_DIRECTORY quinvel)
set(CPACK_STRIP_FILES ON)  # the program stripped; static libraries keep their symbols
# Each package's description below starts with its own summary line. CPack
# puts CPACK_PACKAGE_DESCRIPTION_SUMMARY before it unless it is left at
# CPack's own default, hence this value.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

set(CPACK_COMPONENTS_ALL development)
if(QUINVEL_BUILD_PROGRAM)
  list(APPEND CPACK_COMPONENTS_ALL program)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUINVEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Both packages come from one source, the one the changelog names.
set(CPACK_DEBIAN_PACKAGE_SOURCE quinvel)
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/changelog.Debian quinvel_changelog_top LIMIT_COUNT 1)
if(NOT quinvel_changelog_top MATCHES "^quinvel \\(${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}\\) ")
  message(FATAL_ERROR "cmake/changelog.Debian starts with \"${quinvel_changelog_top}\": "
    "its latest entry must be for ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # name_version-release_arch.deb
# Architecture: the build machine's (dpkg --print-architecture), for both:
# the static libraries are machine code too.

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME charcodes)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)  # dpkg-shlibdeps: libc6, libstdc++6, ...
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
"explore the codes of the ISO-8859-1 character set
charcodes is a full-screen, coloured tool, in French, for Linux terminals:
it shows the code of each key pressed, the character of each code typed,
and the table of the codes 1 to 255 with their characters.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libquinvel-dev)
# Every file of it lies in the multiarch folder or is the same on every
# architecture, so the packages of two architectures install side by side.
# The CPack of CMake 3.25 has no variable for the field: it rides on the
# section's line, which CPack writes as it is.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel\nMulti-Arch: same")
# Static libraries and headers only: nothing is needed at run time. Their
# users need a C++20 compiler and, to find them, CMake or pkg-config.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "g++ (>= 4:12) | clang (>= 1:14), cmake (>= 3.25) | pkgconf")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"console screens, menus and number entry for Linux terminals
quinvel is a static C++20 library for full-screen console programs:
colour set-up and restore, lines in fixed colour roles, a numbered menu,
checked number entry and text/number conversions, in ISO-8859-1, on a
console layer of its own (raw mode, key decoding, cursor and colour
tracking over ECMA-48 sequences). This package holds the headers, the
static libraries, the CMake package and the pkg-config file.")

include(CPack)
