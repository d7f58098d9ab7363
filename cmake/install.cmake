include(CMakePackageConfigHelpers)

set(QUINVEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quinvel)

install(TARGETS quinvel crt crt_core
  EXPORT quinvelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/quinvel/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT quinvelTargets NAMESPACE quinvel:: DESTINATION ${QUINVEL_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quinvelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quinvelConfig.cmake
  INSTALL_DESTINATION ${QUINVEL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quinvelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quinvelConfig.cmake
              ${PROJECT_BINARY_DIR}/quinvelConfigVersion.cmake
  DESTINATION ${QUINVEL_CMAKE_DIR})

# The .pc file finds the prefix from where it lies, so the tree can move.
file(RELATIVE_PATH QUINVEL_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/quinvel.pc.in ${PROJECT_BINARY_DIR}/quinvel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quinvel.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(QUINVEL_BUILD_PROGRAM)
  install(TARGETS charcodes RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(QUINVEL_BUILD_PROGRAM)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/charcodes.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
