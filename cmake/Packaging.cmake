# The Debian package korvane-console: manual pages, the first-boot unit, the Debian
# documentation files, and CPack's DEB generator behind `cmake --build <dir> --target package`.
# Included from the top CMakeLists.txt after the programs' own install rules.

set(KORVANE_PACKAGE_NAME korvane-console)
set(KORVANE_PACKAGE_MAINTAINER "Korvane console maintainers <console@korvane.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(_pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_pkg_out})

# The changelog's newest entry names the version the package gets; a bump of project()
# without a changelog entry would ship a changelog that contradicts the package.
file(STRINGS ${_pkg_src}/changelog _pkg_changelog_head LIMIT_COUNT 1)
if(NOT _pkg_changelog_head MATCHES "^${KORVANE_PACKAGE_NAME} \\(([^)]+)\\) ")
  message(FATAL_ERROR "packaging/changelog: first line is not a Debian changelog entry of ${KORVANE_PACKAGE_NAME}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog names ${CMAKE_MATCH_1}, project() says ${PROJECT_VERSION}: add a changelog entry")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pkg_src}/changelog)

# Every time in the package is the newest changelog entry's, unless SOURCE_DATE_EPOCH is
# set when the package is built: two builds of the same sources give the same bytes.
find_program(KORVANE_DPKG_PARSECHANGELOG dpkg-parsechangelog REQUIRED)
execute_process(
  COMMAND ${KORVANE_DPKG_PARSECHANGELOG} -l ${_pkg_src}/changelog -STimestamp
  OUTPUT_VARIABLE KORVANE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _pkg_status)
if(NOT _pkg_status EQUAL 0 OR NOT KORVANE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "packaging/changelog: dpkg-parsechangelog gives no time stamp [${KORVANE_SOURCE_DATE_EPOCH}]")
endif()

# ---- Files compressed the way Debian wants them: gzip -9, no name or time stamp ----------

# Both manual pages carry the date of the package's times (scripts/man gives the same).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP KORVANE_MANUAL_DATE "%Y-%m-%d" UTC)
else()
  set(ENV{SOURCE_DATE_EPOCH} ${KORVANE_SOURCE_DATE_EPOCH})
  string(TIMESTAMP KORVANE_MANUAL_DATE "%Y-%m-%d" UTC)
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

find_program(KORVANE_GZIP gzip REQUIRED)
configure_file(${_pkg_src}/korvane.1.in ${_pkg_out}/korvane.1 @ONLY)
configure_file(${_pkg_src}/korvane-setup.8.in ${_pkg_out}/korvane-setup.8 @ONLY)
configure_file(${_pkg_src}/changelog ${_pkg_out}/changelog COPYONLY)

set(_pkg_compressed)
foreach(name korvane.1 korvane-setup.8 changelog)
  add_custom_command(
    OUTPUT ${_pkg_out}/${name}.gz
    COMMAND ${KORVANE_GZIP} -9nkf ${_pkg_out}/${name}
    DEPENDS ${_pkg_out}/${name}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND _pkg_compressed ${_pkg_out}/${name}.gz)
endforeach()
add_custom_target(korvane_package_files ALL DEPENDS ${_pkg_compressed})

# ---- Install rules (relative to the prefix; the package's prefix is /usr) ----------------

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(_pkg_doc share/doc/${KORVANE_PACKAGE_NAME})
install(FILES ${_pkg_out}/korvane.1.gz DESTINATION share/man/man1)
install(FILES ${_pkg_out}/korvane-setup.8.gz DESTINATION share/man/man8)
install(FILES ${_pkg_src}/korvane-setup.service DESTINATION lib/systemd/system)
# Takes back at boot a network change from afar that nobody confirmed.
install(FILES ${_pkg_src}/korvane-network-revert.service DESTINATION lib/systemd/system)
# Puts the wizard on the kernel's primary console at every boot (tty1 or a serial line).
install(PROGRAMS ${_pkg_src}/korvane-setup-generator DESTINATION lib/systemd/system-generators)
install(FILES ${_pkg_src}/copyright DESTINATION ${_pkg_doc})
# A native package (no Debian revision) carries its changelog as changelog.gz.
install(FILES ${_pkg_out}/changelog.gz DESTINATION ${_pkg_doc})

# ---- CPack: one DEB ----------------------------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${KORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_CONTACT "${KORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console tooling of the Korvane appliance")
# The extended description; CPack puts the summary above it and formats the lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "korvane-setup is the first-boot setup wizard: a full-screen text interface on
the kernel's primary console (tty1 or a serial line) that sets host name,
network, administrator password and cluster role, writes the setup-complete
flag and starts the application. A systemd unit starts it at boot while
/etc/korvane/.setup-complete is missing.

korvane is the management shell with line editing, history and completion and
the verbs show, set, execute and diagnose.

Both programs speak German.")

set(CPACK_DEBIAN_PACKAGE_NAME ${KORVANE_PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Linked libraries (readline, libxcrypt, libc, libstdc++) come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Programs the two programs run, by the Debian package that ships them. Essential
# packages (bash, coreutils, tar, gzip, grep, sed, init-system-helpers for the
# maintainer scripts) and awk, which lintian counts as de facto essential, are not listed.
set(_pkg_depends
    # korvane opens libcurl and libarchive with dlopen, so dpkg-shlibdeps cannot see them
    libcurl4 libarchive13
    # systemctl, systemd-run, hostnamectl, timedatectl, journalctl; shutdown
    systemd systemd-sysv
    # netplan apply (wizard, set network); udev for the udevadm it runs, which netplan.io
    # does not depend on
    netplan.io udev
    # ip, ss
    iproute2
    # ping (wizard connectivity test, diagnose ping)
    iputils-ping
    # top, free, ps
    procps
    # curl and python3: the local API views and diagnose speed
    curl python3
    # apt-get and apt: execute system update os
    apt
    # nft (show firewall), unbound-control (show dns, execute flush dns),
    # keepalived (the cluster the wizard configures and execute ha failover restarts)
    nftables unbound keepalived
    # diagnose traceroute, nslookup and tcpdump
    traceroute bind9-dnsutils tcpdump
    # the shell's pager for help, the show views and diagnose netstat
    less)
set(_pkg_recommends
    # diagnose traceroute runs mtr when traceroute fails
    "mtr-tiny | mtr"
    # iostat in show system performance (its absence only empties that block)
    sysstat
    # non-root operators: nft, unbound-control and tcpdump through sudo -n
    sudo
    # the time service show service lists
    chrony
    # the application's containers: show service, show log, backup, factory-reset
    docker.io)
list(JOIN _pkg_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
list(JOIN _pkg_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)

# Maintainer scripts: enable the first-boot unit on install, clean up on purge.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${_pkg_src}/maintainer/postinst ${_pkg_src}/maintainer/prerm ${_pkg_src}/maintainer/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# CPack's DEB generator stamps every archive member and file with SOURCE_DATE_EPOCH when
# it is set; cpack reads this file before it packs.
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackOptions.cmake.in ${_pkg_out}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${_pkg_out}/CPackOptions.cmake)
# One compression thread: xz's output depends on the number of threads.
set(CPACK_THREADS 1)

include(CPack)
