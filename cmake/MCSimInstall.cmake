# Installing mcsim like a C++ library, and packaging it as a Debian package.
#
#   cmake --install build --prefix P   P/lib/libmcsim.so.1.0 (and the service libraries), with
#                                      their SONAME and development symlinks
#                                      P/bin/mcsim, and P/lib/libmcsim_mpi.so, the module it
#                                      loads when mpirun starts it (built with MPI only)
#                                      P/include/mcsim/...   the headers a host includes
#                                      P/lib/cmake/mcsim/    mcsimConfig.cmake, the version file
#                                                            and the exported targets mcsim::*
#                                      P/lib/pkgconfig/mcsim.pc
#                                      P/share/doc/mcsim/    README.md and the example host
#   make package (in the build folder) the same tree under /usr as mcsim_<version>_<arch>.deb
#
# A host's CMakeLists.txt needs three lines:
#
#   find_package(mcsim 1 REQUIRED)
#   add_executable(myhost main.cpp)
#   target_link_libraries(myhost PRIVATE mcsim::mcsim)
#
# mcsim::mcsim brings the service libraries, the include folder and the third-party targets
# the public headers need (Xerces-C, Boost headers, threads). Included from the top-level
# CMakeLists.txt once every target exists; the folders' CMakeLists.txt only mark their
# include folders as build-tree ones ($<BUILD_INTERFACE:...>).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MCSIM_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/mcsim)
# One include tree; its root is what a host puts on its include path, so the headers include
# each other as they do in the source tree ("mccommon/records.h", "simulation_common/...").
set(MCSIM_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/mcsim)

set(MCSIM_LIBRARIES mccommon mcthread mcxml mcmath mcsim)

# ---- Libraries: versioned shared objects that find each other where they are installed ------

foreach(lib IN LISTS MCSIM_LIBRARIES)
    set_target_properties(${lib} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        # The libraries sit together: each finds the others beside itself, wherever the tree
        # was installed or unpacked.
        INSTALL_RPATH "$ORIGIN")
    target_include_directories(${lib} INTERFACE
        $<INSTALL_INTERFACE:${MCSIM_INSTALL_INCLUDEDIR}>)
    target_compile_features(${lib} PUBLIC cxx_std_17)
endforeach()
# The command finds the libraries in ../lib relative to itself.
file(RELATIVE_PATH _mcsim_bin_to_lib
    ${CMAKE_BINARY_DIR}/root/${CMAKE_INSTALL_BINDIR}
    ${CMAKE_BINARY_DIR}/root/${CMAKE_INSTALL_LIBDIR})
set_target_properties(mcsim_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${_mcsim_bin_to_lib}")

install(TARGETS ${MCSIM_LIBRARIES}
    EXPORT mcsimTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS mcsim_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The MPI module sits with the libraries; the command looks for it there, relative to itself.
if(TARGET mcsim_mpi)
    install(TARGETS mcsim_mpi LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    target_compile_definitions(mcsim_host PRIVATE MCSIM_MPI_MODULE_RELDIR="${_mcsim_bin_to_lib}")
endif()

# ---- Public headers ---------------------------------------------------------------------------
#
# What a host includes: the component's entry (with the hook for its failed internal checks),
# the fitting and simulation algorithms with their settings and results, the plan (settings,
# simulated and fixed inputs) with its file reader and writer, the chart accumulators and the
# progress report, the interface through which other processes share a run, and the service
# headers these expose. The simulation engine's parts (SECSimulator, generation, NORTA, cases),
# the fitting's tasks and accumulators and the math services the component keeps to itself
# stay out. scripts/install-check.sh compiles every
# installed header on its own against the installed tree, so a header added here that includes
# one left out fails there.
set(MCSIM_PUBLIC_HEADERS
    component/mcspassert.h
    component/mcspcomponent.h
    distribution_fitting/dfcalgorithm.h
    distribution_fitting/dfcoutputstats.h
    distribution_fitting/dfcsettings.h
    simulation_common/mcplanxmlhandler.h
    simulation_common/mcspbarchartdata.h
    simulation_common/mcspconst.h
    simulation_common/mcspdistfamily.h
    simulation_common/mcsphistogramdata.h
    simulation_common/mcspscatterplotdata.h
    simulation_common/secreporter.h
    simulation_common/simulatespecs.h
    simulation_common/spcsettings.h
    simulation_evaluation/secalgorithm.h
    simulation_evaluation/secblockpeers.h
    simulation_evaluation/secoutputstats.h
    simulation_evaluation/secquantiles.h
    simulation_evaluation/secsettings.h
)
set(MCSIM_PUBLIC_SERVICE_HEADERS
    common/include/mccommon/chartdata.h
    common/include/mccommon/display.h
    common/include/mccommon/hostinterfaces.h
    common/include/mccommon/largebuffer.h
    common/include/mccommon/mcexport.h
    common/include/mccommon/mcmv.h
    common/include/mccommon/mcstatus.h
    common/include/mccommon/numtext.h
    common/include/mccommon/records.h
    common/include/mccommon/scoring.h
    common/include/mccommon/variables.h
    thread/include/mcthread/mcthread.h
    xml/include/mcxml/mcxml.h
    xml/include/mcxml/mcxmldocument.h
    xml/include/mcxml/mcxmlinit.h
    xml/include/mcxml/mcxmlreadwrite.h
    xml/include/mcxml/mcxmlutil.h
    math/include/mcmath/mcaccumulators.h
    math/include/mcmath/mcbytes.h
    math/include/mcmath/mccancelinfo.h
    math/include/mcmath/mcfactortables.h
    math/include/mcmath/mcrandom.h
    math/include/mcmath/mcsymmatrix.h
)
foreach(header IN LISTS MCSIM_PUBLIC_HEADERS)
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/src/${header}
        DESTINATION ${MCSIM_INSTALL_INCLUDEDIR}/${dir})
endforeach()
foreach(header IN LISTS MCSIM_PUBLIC_SERVICE_HEADERS)
    # services/<lib>/include/<dir>/<file>.h -> include/mcsim/<dir>/<file>.h
    string(REGEX REPLACE "^[^/]+/include/" "" relative ${header})
    get_filename_component(dir ${relative} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/services/${header}
        DESTINATION ${MCSIM_INSTALL_INCLUDEDIR}/${dir})
endforeach()

# ---- CMake package: find_package(mcsim) -------------------------------------------------------

install(EXPORT mcsimTargets
    NAMESPACE mcsim::
    FILE mcsimTargets.cmake
    DESTINATION ${MCSIM_INSTALL_CMAKEDIR})
configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/mcsimConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/mcsimConfig.cmake
    INSTALL_DESTINATION ${MCSIM_INSTALL_CMAKEDIR})
write_basic_package_version_file(
    ${CMAKE_BINARY_DIR}/package/mcsimConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_BINARY_DIR}/package/mcsimConfig.cmake
    ${CMAKE_BINARY_DIR}/package/mcsimConfigVersion.cmake
    DESTINATION ${MCSIM_INSTALL_CMAKEDIR})

# ---- pkg-config: mcsim.pc ---------------------------------------------------------------------
#
# The prefix is found from where the file lies (${pcfiledir}), so the same file serves
# `cmake --install --prefix P`, the package under /usr and a tree unpacked anywhere else.
file(RELATIVE_PATH MCSIM_PC_RELATIVE_PREFIX
    ${CMAKE_BINARY_DIR}/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_BINARY_DIR}/root)
string(REGEX REPLACE "/$" "" MCSIM_PC_RELATIVE_PREFIX "${MCSIM_PC_RELATIVE_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/mcsim.pc.in ${CMAKE_BINARY_DIR}/package/mcsim.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/mcsim.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ---- Documentation: the README and the example host --------------------------------------------

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES
    ${PROJECT_SOURCE_DIR}/examples/host/CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/examples/host/Makefile
    ${PROJECT_SOURCE_DIR}/examples/host/README.md
    ${PROJECT_SOURCE_DIR}/examples/host/example_host.cpp
    ${PROJECT_SOURCE_DIR}/examples/data/sales.csv
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/host)

# The demo's data, models and plans, where an installed `mcsim demo` looks for them.
install(FILES ${PROJECT_SOURCE_DIR}/examples/data/sales.csv
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mcsim/examples/data)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/models ${PROJECT_SOURCE_DIR}/examples/plans
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mcsim/examples)

# ---- Debian package: make package -------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mcsim)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "mcsim")
set(CPACK_PACKAGE_CONTACT "mcsim maintainers <mcsim@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Monte Carlo simulation component: fitting, simulation plans, simulation")
set(CPACK_PACKAGE_DESCRIPTION
"libmcsim fits distributions to the fields of a dataset and writes a simulation
plan, then simulates correlated cases from a plan, has predictive models score
them and accumulates target statistics, charts and sensitivity measures.
The package holds the shared libraries, the mcsim command, the headers, the
CMake package (find_package(mcsim)) and the pkg-config file mcsim.pc.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends: the Debian libraries the binaries link, found by dpkg-shlibdeps (package dpkg-dev);
# it finds the package's own libraries through their $ORIGIN run path.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file for the libraries, and the ldconfig trigger that comes with it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# Building a host against the headers needs the headers they include.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxerces-c-dev, libboost-dev")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake, pkg-config")
set(CPACK_STRIP_FILES ON)
include(CPack)
