# Stopped and disabled when removed ($1: 0), not on upgrade.
if [ "$1" -eq 0 ] && [ -d /run/systemd/system ]; then
  systemctl disable --now orvella-service.service >/dev/null 2>&1 || :
fi
