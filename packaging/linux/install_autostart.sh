#!/bin/sh
# Makes the runtime start with the desktop session of the user who runs this
# (an XDG autostart entry for start.sh beside it).
here=$(cd "$(dirname "$0")" && pwd)
dir=${XDG_CONFIG_HOME:-$HOME/.config}/autostart
mkdir -p "$dir"
cat > "$dir/tornelo-runtime.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Tornelo Runtime
Exec="$here/start.sh"
X-GNOME-Autostart-enabled=true
ENTRY
echo "The runtime starts with your desktop session: $dir/tornelo-runtime.desktop"
