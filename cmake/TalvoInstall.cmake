# What `cmake --install` puts under the prefix: both engine libraries side
# by side in lib/ (as in the build's one output folder),
# the host header and its calling-convention header in include/talvo/, and
# the package configuration that find_package(Talvo) reads.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(talvo32-605 PROPERTIES EXPORT_NAME talvo32_605)
install(TARGETS talvo32 talvo32-605 EXPORT TalvoTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES interface/talvo.h interface/talvo_callconv.h
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/talvo")

set(TALVO_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Talvo")
install(EXPORT TalvoTargets NAMESPACE Talvo:: DESTINATION "${TALVO_CMAKE_DIR}")
configure_package_config_file(cmake/TalvoConfig.cmake.in
  "${CMAKE_BINARY_DIR}/TalvoConfig.cmake" INSTALL_DESTINATION "${TALVO_CMAKE_DIR}")
write_basic_package_version_file("${CMAKE_BINARY_DIR}/TalvoConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/TalvoConfig.cmake" "${CMAKE_BINARY_DIR}/TalvoConfigVersion.cmake"
  DESTINATION "${TALVO_CMAKE_DIR}")
