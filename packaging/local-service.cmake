# The installed pair works as it comes: the player's system key file names the
# local service, and the service's options (its directory source) live in a
# file the administrator may change. Both are conffiles (control/*/conffiles).
install(FILES orvella.conf DESTINATION /etc/orvella COMPONENT player)
install(FILES orvella-service.default DESTINATION /etc/default RENAME orvella-service
        COMPONENT service)
