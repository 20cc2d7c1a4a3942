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
# The API only, all under include/catforge/ so that a consumer's include path
# gains one generic name at most: the processor (C++ and C), the message-file
# reader and the file layout it reads, the stop handlers the processor's
# header refers to, the machine constants, and the compiler's entry. The
# record layer's own header (units, records, its layout language for
# formatted output) is what the layers use among themselves: a consumer reads
# and issues messages through the processor and the reader, so it stays in
# the tree, with the process state, the seams and the reset functions.
install(DIRECTORY include/catforge/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/catforge COMPONENT development)

# The Fortran module: its source, and the module file and library built here.
if(CATFORGE_FORTRAN)
  list(APPEND catforge_libraries errproc_fortran)
  install(FILES errproc/catforge_errproc.f90 DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/catforge
    COMPONENT development)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/errproc/fortran/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/catforge/fortran COMPONENT development
    FILES_MATCHING PATTERN "*.mod")
endif()

# By role: the shared libraries (runtime), what building against them needs
# (development: headers, static libraries, the .so links, the CMake and
# pkg-config packages, the Fortran module, section-3 pages) and the program
# with its section-1 page.
install(TARGETS ${catforge_libraries}
  EXPORT catforgeTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(TARGETS catforge EXPORT catforgeTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT program)
# The manual pages compressed, reproducibly (no name or time stamp inside):
# the program's and the library's.
set(catforge_manual_pages)
foreach(page catforge.1 catforge_errproc.3)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  if(section STREQUAL "1")
    set(component program)
  else()
    set(component development)
  endif()
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/man/${page} > ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page} VERBATIM)
  list(APPEND catforge_manual_pages ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
    COMPONENT ${component})
endforeach()
add_custom_target(catforge_manual ALL DEPENDS ${catforge_manual_pages})

# Each package's name, and its copyright and changelog in its own doc directory.
set(catforge_runtime_package libcatforge${catforge_soversion})
set(catforge_development_package libcatforge-dev)
set(catforge_program_package catforge)
set(catforge_python_package python3-catforge)
set(catforge_doc_components runtime development program)
if(CATFORGE_PYTHON)
  list(APPEND catforge_doc_components python)
endif()
configure_file(cmake/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
configure_file(cmake/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(catforge_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
foreach(component IN LISTS catforge_doc_components)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${catforge_${component}_package}
    COMPONENT ${component})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${catforge_${component}_package}
    RENAME changelog.Debian.gz COMPONENT ${component})
endforeach()

# The imported targets beside the libraries; the package's entry, its
# version file and the catalogue functions under share/, where find_package
# looks in a project that enables no language (and so knows no multiarch).
set(catforge_targets_dir ${CMAKE_INSTALL_LIBDIR}/cmake/catforge)
set(catforge_cmake_dir ${CMAKE_INSTALL_DATAROOTDIR}/cmake/catforge)
install(EXPORT catforgeTargets NAMESPACE catforge:: DESTINATION ${catforge_targets_dir}
  COMPONENT development)
configure_package_config_file(cmake/catforgeConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/catforgeConfig.cmake
  INSTALL_DESTINATION ${catforge_cmake_dir}
  PATH_VARS catforge_targets_dir)
# Compatible within a major version: the SONAME changes with it, and only then.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/catforgeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/catforgeConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/catforgeConfigVersion.cmake
  cmake/catforgeCatalogue.cmake
  cmake/catforgeCompileCatalogue.cmake
  DESTINATION ${catforge_cmake_dir} COMPONENT development)

# The prefix is found from the file's own place, so the package relocates.
# `catforge` links the runtime only, but all of it: its headers reach into
# all three layers (stop.h is the record layer's, machconst.h the machine
# constants'), and a program that calls one of them directly must name that
# library itself when it is shared. With static libraries alone the C++
# runtime is needed too, which C and Fortran links lack.
file(RELATIVE_PATH catforge_pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
# The error processor reads display widths from utf8proc.
set(catforge_pc_libs "-lcatforge-errproc -lcatforge-machconst -lcatforge-recio")
if(BUILD_SHARED_LIBS)
  set(catforge_pc_libs_private "-lutf8proc -lstdc++ -lm")
else()
  string(APPEND catforge_pc_libs " -lutf8proc -lstdc++ -lm")
  set(catforge_pc_libs_private "")
endif()
set(catforge_catalogue_pc_libs "")
set(catforge_catalogue_pc_libs_private "")
set(catforge_pc_files catforge catforge-catalogue)
if(CATFORGE_FORTRAN)
  list(APPEND catforge_pc_files catforge-fortran)
endif()
foreach(pc IN LISTS catforge_pc_files)
  configure_file(cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endforeach()

include(cmake/package.cmake)
