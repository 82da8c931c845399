# Debian packages built by `cpack -G DEB` from the install components of
# cmake/LogToolInstall.cmake:
#   log-tool        the command and its manual pages
#   liblogtool-dev  headers, static libraries, CMake package and logtool.pc
# Configure with -DCMAKE_INSTALL_PREFIX=/usr so that the libraries land in the
# multiarch directory (/usr/lib/<triplet>) as Debian expects.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME log-tool)
set(CPACK_PACKAGE_VENDOR "the log-tool authors")
set(CPACK_PACKAGE_CONTACT "${LOGTOOL_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tool dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME log-tool)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# Library dependencies of the binary are read from it by dpkg-shlibdeps.
set(CPACK_DEBIAN_TOOL_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "rsyslog | system-log-daemon")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
  "write one diagnostic record to a log file and the system log
log-tool is run once per record by shell scripts and other processes. It
writes the record to a size-limited, rotating log file, to the system log
(facility user, identity QuorvaneLumet) or to both, as configured in
log.ini.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME liblogtool-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The static libraries leave these to the program that links them.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libboost-program-options-dev (>= 1.74)")
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "logging service and portability library of log-tool (development files)
Headers and static libraries of the CCLog logging service (log/CCLog.h)
and of its portability library (common/), with a CMake package
(find_package(LogTool)) and a pkg-config file (logtool).")

include(CPack)
