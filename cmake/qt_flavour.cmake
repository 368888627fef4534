# The Qt the whole tree is built against, and the names that follow from it.
# Everything that differs between a Qt 5 and a Qt 6 build is decided here.
#
# 5 is the default: a plain configure keeps giving the package that Qt 5
# hosts link today, under the same names. Every Qt target is named through
# LOGUPLOAD_QT (Qt5 or Qt6) rather than the versionless Qt:: ones, so the
# exported link interface names the versioned targets that any consumer's
# Qt provides (versionless targets exist only from Qt 5.15 on, and not at
# all where a project turns them off).
set(LOGUPLOAD_QT_MAJOR 5 CACHE STRING "Qt major version to build against: 5 or 6")
set_property(CACHE LOGUPLOAD_QT_MAJOR PROPERTY STRINGS 5 6)
# Qt 5.15 at least: an upload's inactivity limit is Qt's transfer timeout
# (QNetworkRequest::setTransferTimeout), which 5.15 brought.
if(LOGUPLOAD_QT_MAJOR STREQUAL "5")
  set(LOGUPLOAD_QT_MINIMUM 5.15)
elseif(LOGUPLOAD_QT_MAJOR STREQUAL "6")
  set(LOGUPLOAD_QT_MINIMUM 6.2)
else()
  message(FATAL_ERROR "LOGUPLOAD_QT_MAJOR is ${LOGUPLOAD_QT_MAJOR}: it must be 5 or 6")
endif()
set(LOGUPLOAD_QT Qt${LOGUPLOAD_QT_MAJOR})
find_package(${LOGUPLOAD_QT} ${LOGUPLOAD_QT_MINIMUM} REQUIRED COMPONENTS Core Network)

# Names under which a build is installed, so that both builds fit into one
# prefix. Each build's CMake package and pkg-config file are named for its
# Qt (find_package(LogUploadQt5) and logupload-qt5.pc, find_package(
# LogUploadQt6) and logupload-qt6.pc), as libraries built for either Qt do
# (poppler-qt5/-qt6, Qt5Keychain/Qt6Keychain). The Qt 5 build also keeps the
# plain names of the first release, the package LogUpload and logupload.pc,
# and the plain file names: liblogupload.so.1, bin/logupload, include/. The
# Qt 6 build adds "-qt6" to every file name (liblogupload-qt6.so.1,
# libbrevak-qt6.so.1, bin/logupload-qt6), and its headers go into a folder
# of their own, include/logupload-qt6/, so that each package owns every file
# it installs, while a host's #include <logupload/logupload.h> stays the same.
include(GNUInstallDirs)
set(LOGUPLOAD_PACKAGE_NAME LogUploadQt${LOGUPLOAD_QT_MAJOR})
set(LOGUPLOAD_PKGCONFIG_NAME logupload-qt${LOGUPLOAD_QT_MAJOR})
if(LOGUPLOAD_QT_MAJOR STREQUAL "5")
  set(LOGUPLOAD_NAME_SUFFIX "")
  set(LOGUPLOAD_PACKAGE_FIRST_NAME LogUpload)
  set(LOGUPLOAD_PKGCONFIG_FIRST_NAME logupload)
  set(LOGUPLOAD_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
else()
  set(LOGUPLOAD_NAME_SUFFIX -qt${LOGUPLOAD_QT_MAJOR})
  set(LOGUPLOAD_PACKAGE_FIRST_NAME "")
  set(LOGUPLOAD_PKGCONFIG_FIRST_NAME "")
  set(LOGUPLOAD_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/logupload${LOGUPLOAD_NAME_SUFFIX})
endif()
