# Installation: the program, the libraries and public headers, a CMake
# package (find_package(catforge) -> catforge::errproc, ...), a pkg-config
# file, the manual page, and a Debian package through CPack.
# Libraries go to the multiarch directory where the system has one (also
# in a build directory configured before this rule, which cached "lib").
if(CMAKE_LIBRARY_ARCHITECTURE AND
   (NOT DEFINED CMAKE_INSTALL_LIBDIR OR CMAKE_INSTALL_LIBDIR STREQUAL "lib"))
  set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH
    "Object code libraries (lib/<multiarch>)" FORCE)
endif()
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(catforge_libraries recio machconst errproc catalogue)
foreach(lib IN LISTS catforge_libraries)
  # Installed as libcatforge-<name>.a so that generic names cannot clash.
  set_target_properties(${lib} PROPERTIES OUTPUT_NAME catforge-${lib} EXPORT_NAME ${lib})
endforeach()
# The API only: process state, seams and reset functions stay in the tree.
install(FILES recio/recio.h recio/stop.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/catforge/recio)
install(FILES machconst/machconst.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/catforge/machconst)
install(FILES errproc/errproc.h errproc/errproc_c.h errproc/message_file.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/catforge/errproc)
install(FILES catalogue/catalogue.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/catforge/catalogue)

# The Fortran module: its source, and the module file and library built here.
if(CATFORGE_FORTRAN)
  list(APPEND catforge_libraries errproc_fortran)
  install(FILES errproc/catforge_errproc.f90 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/catforge)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/errproc/fortran/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/catforge/fortran FILES_MATCHING PATTERN "*.mod")
endif()

install(TARGETS ${catforge_libraries}
  EXPORT catforgeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS catforge EXPORT catforgeTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages compressed, reproducibly (no name or time stamp inside):
# the program's and the library's.
set(catforge_manual_pages)
foreach(page catforge.1 catforge_errproc.3)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/man/${page} > ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND catforge_manual_pages ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(catforge_manual ALL DEPENDS ${catforge_manual_pages})
configure_file(cmake/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(catforge_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/catforge)
install(EXPORT catforgeTargets NAMESPACE catforge:: DESTINATION ${catforge_cmake_dir})
configure_package_config_file(cmake/catforgeConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/catforgeConfig.cmake
  INSTALL_DESTINATION ${catforge_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/catforgeConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/catforgeConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/catforgeConfigVersion.cmake
  cmake/catforgeCatalogue.cmake
  cmake/catforgeCompileCatalogue.cmake
  DESTINATION ${catforge_cmake_dir})

# The prefix is found from the file's own place, so the package relocates.
file(RELATIVE_PATH catforge_pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(cmake/catforge.pc.in ${CMAKE_CURRENT_BINARY_DIR}/catforge.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/catforge.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(CATFORGE_FORTRAN)
  configure_file(cmake/catforge-fortran.pc.in ${CMAKE_CURRENT_BINARY_DIR}/catforge-fortran.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/catforge-fortran.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()

set(CPACK_PACKAGE_NAME catforge)
set(CPACK_PACKAGE_VENDOR "catforge developers")
set(CPACK_PACKAGE_CONTACT "catforge developers <catforge@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Compiler of an error-message catalogue into a direct-access message file")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
