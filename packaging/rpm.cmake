# An .rpm of each component beside the .deb files (make package), with the same files,
# conffiles as %config(noreplace), and the service's unit enabled and started on install.
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "LicenseRef-proprietary")
set(CPACK_RPM_PACKAGE_URL "https://www.orvella.net/")
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PLAYER_PACKAGE_NAME orvella)
set(CPACK_RPM_PLAYER_PACKAGE_GROUP "Applications/Multimedia")
set(CPACK_RPM_PLAYER_PACKAGE_SUMMARY "Internet radio player")
set(CPACK_RPM_PLAYER_PACKAGE_DESCRIPTION
  "Orvella combines AM, FM, DAB and internet radio into one simple but fully featured radio app.")
set(CPACK_RPM_PLAYER_USER_FILELIST "%config(noreplace) /etc/orvella/orvella.conf")
# The .deb's Recommends, named as RPM distributions provide them: the service by its package
# name, pkexec by its path, the tray's library by its soname, and in place of the Noto font
# packages a font for each interface language whose script the page's own fonts lack (the
# font(:lang=…) capabilities font packages provide). CPack 3.25 has no variable for weak
# dependencies of a component; the .rpm build file's preamble takes them under the package's name.
set(rpm_recommends orvella-service /usr/bin/pkexec "libayatana-appindicator3.so.1()(64bit)")
foreach(lang ar bn fa he hi ru ta te th uk vi ja ko zh-cn zh-tw)
  list(APPEND rpm_recommends "font(:lang=${lang})")
endforeach()
list(TRANSFORM rpm_recommends PREPEND "Recommends: ")
list(JOIN rpm_recommends "\n" rpm_recommends)
set(CPACK_RPM_SPEC_MORE_DEFINE "%if \"%{name}\" == \"orvella\"\n${rpm_recommends}\n%endif")
set(CPACK_RPM_SERVICE_PACKAGE_NAME orvella-service)
set(CPACK_RPM_SERVICE_PACKAGE_GROUP "System Environment/Daemons")
set(CPACK_RPM_SERVICE_PACKAGE_SUMMARY "Station directory and accounts service for Orvella")
set(CPACK_RPM_SERVICE_PACKAGE_DESCRIPTION
  "The station directory (kept in sync with the community station directory), now playing, accounts and lists that Orvella talks to, with a systemd unit running it as its own user.")
set(CPACK_RPM_SERVICE_USER_FILELIST "%config(noreplace) /etc/default/orvella-service")
set(CPACK_RPM_SERVICE_POST_INSTALL_SCRIPT_FILE "${CMAKE_CURRENT_SOURCE_DIR}/rpm/service-post.sh")
set(CPACK_RPM_SERVICE_PRE_UNINSTALL_SCRIPT_FILE "${CMAKE_CURRENT_SOURCE_DIR}/rpm/service-preun.sh")
# Folders the system owns.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /etc/default /usr/lib/systemd /usr/lib/systemd/system /usr/share/applications /usr/share/metainfo
  /usr/share/icons /usr/share/icons/hicolor /usr/share/man /usr/share/man/man1 /usr/share/doc)
foreach(size 16 22 24 32 48 64 128 256 512)
  list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/icons/hicolor/${size}x${size} /usr/share/icons/hicolor/${size}x${size}/apps)
endforeach()
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/icons/hicolor/scalable /usr/share/icons/hicolor/scalable/apps)
