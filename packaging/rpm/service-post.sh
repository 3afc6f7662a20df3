# The service's own system user and data folder; its unit enabled and started on
# install, restarted on upgrade ($1: 1 install, 2 upgrade).
getent group orvella-service >/dev/null || groupadd -r orvella-service
getent passwd orvella-service >/dev/null ||
  useradd -r -g orvella-service -d /var/lib/orvella-service -s /sbin/nologin \
    -c "Orvella service" orvella-service
install -d -o orvella-service -g orvella-service -m 0750 /var/lib/orvella-service
if [ -d /run/systemd/system ]; then
  systemctl daemon-reload >/dev/null 2>&1 || :
  if [ "$1" -ge 2 ] 2>/dev/null; then
    systemctl try-restart orvella-service.service >/dev/null 2>&1 || :
  else
    systemctl enable --now orvella-service.service >/dev/null 2>&1 || :
  fi
fi
