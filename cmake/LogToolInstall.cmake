# Install rules: log-tool, the libraries with their headers, a CMake package
# (find_package(LogTool), targets LogTool::common and LogTool::log), a
# pkg-config file (logtool.pc) and the manual pages. Two components, "tool"
# and "dev", become the two Debian packages of cmake/LogToolPackage.cmake.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installed under a directory of their own, so that users include them the way
# the project does: #include "log/CCLog.h" with -I<prefix>/include/logtool.
set(LOGTOOL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/logtool)
set(LOGTOOL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/LogTool)

# "libcommon" and "liblog" would clash with other libraries in a shared libdir.
set_target_properties(common PROPERTIES OUTPUT_NAME logtool-common)
set_target_properties(log PROPERTIES OUTPUT_NAME logtool-log)

install(TARGETS log-tool
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(TARGETS common log EXPORT LogToolTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${LOGTOOL_INSTALL_INCLUDEDIR})

# The public headers only: the logger's two, the five of the portability
# library and the lock annotations that the mutex's header uses. The others
# are internal to the libraries; installing them would make them an
# interface and put Boost (file_utils_detail.h) into users' include path. A
# public header may include only headers of this list.
set(LOGTOOL_PUBLIC_HEADERS
  log/CCLog.h
  log/log_constants.h
  common/recursive_mutex.h
  common/thread_annotations.h
  common/safe_string.h
  common/system_helpers.h
  common/file_utils.h
  common/text_conversion.h)
foreach(header ${LOGTOOL_PUBLIC_HEADERS})
  get_filename_component(header_dir ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${LOGTOOL_INSTALL_INCLUDEDIR}/${header_dir}
    COMPONENT dev)
endforeach()

install(EXPORT LogToolTargets
  NAMESPACE LogTool::
  DESTINATION ${LOGTOOL_INSTALL_CMAKEDIR}
  COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LogToolConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LogToolConfig.cmake
  INSTALL_DESTINATION ${LOGTOOL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LogToolConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/LogToolConfig.cmake
  ${PROJECT_BINARY_DIR}/LogToolConfigVersion.cmake
  DESTINATION ${LOGTOOL_INSTALL_CMAKEDIR}
  COMPONENT dev)

# pkg-config: the prefix is found relative to the .pc file itself, so the same
# file serves /usr, a `cmake --install --prefix` tree and an unpacked package.
# Static libraries do not carry their dependencies, so consumers must link
# them directly (Libs); a shared build needs them only for static linking.
file(RELATIVE_PATH LOGTOOL_PC_PREFIX_FROM_PCDIR
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" LOGTOOL_PC_PREFIX_FROM_PCDIR "${LOGTOOL_PC_PREFIX_FROM_PCDIR}")
file(RELATIVE_PATH LOGTOOL_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH LOGTOOL_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX}
  ${CMAKE_INSTALL_FULL_INCLUDEDIR}/logtool)
set(LOGTOOL_PC_DEPENDENCY_LIBS "-lboost_program_options -pthread")
if(BUILD_SHARED_LIBS)
  set(LOGTOOL_PC_LIBS "")
  set(LOGTOOL_PC_LIBS_PRIVATE_LINE "Libs.private: ${LOGTOOL_PC_DEPENDENCY_LIBS}")
else()
  set(LOGTOOL_PC_LIBS " ${LOGTOOL_PC_DEPENDENCY_LIBS}")
  set(LOGTOOL_PC_LIBS_PRIVATE_LINE "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/logtool.pc.in ${PROJECT_BINARY_DIR}/logtool.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/logtool.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT dev)

# Manual pages, compressed as Debian installs them.
find_program(LOGTOOL_GZIP gzip REQUIRED)
set(manual_pages log-tool.1 log.ini.5)
set(compressed_pages "")
foreach(page ${manual_pages})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${LOGTOOL_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/man/${page} > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${page}
    COMMENT "Compressing manual page ${page}"
    VERBATIM)
  list(APPEND compressed_pages ${compressed})
  install(FILES ${compressed}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
    COMPONENT tool)
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})

# An example log.ini, and the recommended forwarding to a central host
# (RELP with a disk-assisted queue) for rsyslog.d on each machine and on the
# central one.
install(FILES ${PROJECT_SOURCE_DIR}/examples/log.ini
  ${PROJECT_SOURCE_DIR}/examples/rsyslog-forward-relp.conf
  ${PROJECT_SOURCE_DIR}/examples/rsyslog-central-relp.conf
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/log-tool/examples
  COMPONENT tool)

# Bash completion of the facility and level keywords, found by bash-completion
# under its own name when the user first completes a log-tool command line.
install(FILES ${PROJECT_SOURCE_DIR}/tool/log-tool.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
  RENAME log-tool
  COMPONENT tool)

# Each package's copyright file (Debian's machine-readable format) and its
# changelog, compressed as Debian installs it, in the package's doc directory.
set(LOGTOOL_MAINTAINER "log-tool maintainers <log-tool@qvlumet.org>" CACHE STRING
  "Maintainer of the Debian packages, with an address")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright
  ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog
  ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
set(changelog_gz ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${LOGTOOL_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/debian/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog_gz})
foreach(component_package tool:log-tool dev:liblogtool-dev)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component})
endforeach()
