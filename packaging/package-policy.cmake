# What Debian's policy asks of the packages beside their programs: a copyright file and a
# changelog per package, manual pages, stripped binaries with their debug symbols split
# into -dbgsym packages.
find_program(GZIP gzip REQUIRED)
foreach(comp player service)
  if(comp STREQUAL player)
    set(pkg orvella)
  else()
    set(pkg orvella-service)
  endif()
  set(doc "${CMAKE_CURRENT_BINARY_DIR}/doc/${pkg}")
  file(MAKE_DIRECTORY "${doc}")
  file(READ "${CMAKE_CURRENT_SOURCE_DIR}/doc/changelog.in" changelog)
  string(REPLACE "@PKG@" "${pkg}" changelog "${changelog}")
  string(REPLACE "@VERSION@" "${PROJECT_VERSION}" changelog "${changelog}")
  file(WRITE "${doc}/changelog" "${changelog}")
  add_custom_command(
    OUTPUT "${doc}/changelog.gz"
    COMMAND ${GZIP} -9nf -k "${doc}/changelog"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/doc/changelog.in"
    VERBATIM)
  add_custom_command(
    OUTPUT "${doc}/${pkg}.1.gz"
    COMMAND ${GZIP} -9n -c "${CMAKE_CURRENT_SOURCE_DIR}/man/${pkg}.1" > "${doc}/${pkg}.1.gz"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/man/${pkg}.1")
  add_custom_target(orvella_doc_${comp} ALL DEPENDS "${doc}/changelog.gz" "${doc}/${pkg}.1.gz")
  install(FILES "${CMAKE_CURRENT_SOURCE_DIR}/doc/copyright" "${doc}/changelog.gz"
          DESTINATION share/doc/${pkg} COMPONENT ${comp})
  install(FILES "${doc}/${pkg}.1.gz" DESTINATION share/man/man1 COMPONENT ${comp})
endforeach()

# CPack splits the debug symbols off and strips the binaries itself; its -dbgsym packages
# are then mended where they part from Debian's (dbgsym-tidy.sh says how).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PLAYER_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_SERVICE_DEBUGINFO_PACKAGE ON)
set(CPACK_ORVELLA_DBGSYM_TIDY "${CMAKE_CURRENT_SOURCE_DIR}/dbgsym-tidy.sh")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_SOURCE_DIR}/dbgsym-tidy.cmake")
