# The installed pair works as it comes: the player's system key file names the
# local service, and the service's options (its directory source) live in a
# file the administrator may change. Both are conffiles (control/*/conffiles).
install(FILES orvella.conf DESTINATION /etc/orvella COMPONENT player)
# The service's options name the build's ORVELLA_DIRECTORY_SOURCE.
configure_file(orvella-service.default "${CMAKE_CURRENT_BINARY_DIR}/orvella-service.default" @ONLY)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/orvella-service.default" DESTINATION /etc/default
        RENAME orvella-service COMPONENT service)
