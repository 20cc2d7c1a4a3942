# The Debian packages, one per role, through CPack:
#   libcatforge<SONAME version>  the shared libraries
#   libcatforge-dev              headers, static libraries, the CMake and
#                                pkg-config packages, the Fortran module, catforge_errproc(3)
#   catforge                     the program and catforge(1)
#   python3-catforge             the Python module (CATFORGE_PYTHON)
# A tree holds either static or shared libraries, so the packages are made
# from two: tools/package.sh builds a shared tree beside this one and runs
# CPack on both, the shared tree last, so that the CMake and pkg-config
# packages and the program are the shared ones.
set(CPACK_PACKAGE_NAME catforge)
set(CPACK_PACKAGE_VENDOR "catforge developers")
set(CPACK_PACKAGE_CONTACT "catforge developers <catforge@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description starts with its own synopsis line.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development program)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed files are stripped; no debug package is made.
set(CPACK_STRIP_FILES ON)
# Dependencies as dpkg-shlibdeps computes them from the binaries; the shared
# libraries get a shlibs file, so packages built on them depend on a version.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(catforge_package_version ${PROJECT_VERSION}-1)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${catforge_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The loader's cache is refreshed by dpkg's ldconfig trigger.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "error-message processor of catforge (shared libraries)
The libraries a program links to issue the messages of a compiled catforge
catalogue: the error-message processor with its routine-name stack and
drop-in values, the reader of the direct-access message file, the machine
constants and the record input and output underneath, with the C interface
and the Fortran module's library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${catforge_development_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The static libraries link utf8proc (-lutf8proc in catforge.pc).
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${catforge_runtime_package} (= ${catforge_package_version}), libutf8proc-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "error-message processor of catforge (development files)
What building a C++, C or Fortran program against the catforge libraries
needs: the headers under catforge/, the static libraries, the CMake package
(find_package(catforge), with catforge_add_catalogue), the pkg-config
modules catforge, catforge-catalogue and catforge-fortran, the Fortran
module with its source, and the manual page catforge_errproc(3).")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME ${catforge_program_package})
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
  "${catforge_runtime_package} (= ${catforge_package_version})")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "compiler of error-message catalogues into message files
catforge compiles a catalogue of numbered error messages (messages.gls)
into a direct-access file of fixed 1024-byte records (messages.daf) and
prints a verification listing. It also checks a catalogue with a
compiler's diagnostics, dumps and decompiles message files.")

# python3-catforge: the Python module, made from the shared tree, where it
# links the shared libraries (python/CMakeLists.txt).
if(CATFORGE_PYTHON)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${catforge_python_package})
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "${catforge_runtime_package} (= ${catforge_package_version}), ${catforge_python_depends}")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "error-message processor of catforge (Python 3 module)
The module catforge for Python 3: compiled message files read by number,
the error-message processor's messages issued as Python warnings
(catforge.CatforgeWarning) and its stops raised as exceptions
(catforge.StopError) in the thread that stopped, with type stubs.")
endif()

include(CPack)
