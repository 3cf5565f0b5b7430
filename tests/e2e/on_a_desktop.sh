#!/usr/bin/env bash
# on_a_desktop.sh SCRIPT ARGS...: runs an end-to-end script in a session whose desktop opens
# web pages with a browser of its own, as a machine with a desktop browser installed does:
# the user's default applications name it, its desktop entry is in the user's data folder,
# and xdg-mime (a stand-in that reads the user's mimeapps.list as the real one does) answers
# with it. The script must not see that desktop.
set -euo pipefail
desktop=$(mktemp -d "${TMPDIR:-/tmp}/trv-desktop.XXXXXX")
trap 'rm -rf "$desktop"' EXIT
mkdir -p "$desktop/home/.config" "$desktop/home/.local/share/applications" "$desktop/bin"
printf '[Default Applications]\ntext/html=desktop-browser.desktop\n' \
    > "$desktop/home/.config/mimeapps.list"
printf '[Desktop Entry]\nType=Application\nName=Desktop browser\nExec=%s %%u\n' \
    "$desktop/bin/desktop-browser" > "$desktop/home/.local/share/applications/desktop-browser.desktop"
printf '#!/bin/sh\nexit 0\n' > "$desktop/bin/desktop-browser"
cat > "$desktop/bin/xdg-mime" <<'MIME'
#!/bin/sh
# xdg-mime query default TYPE | query filetype FILE
list="${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list"
case "$2" in
    default) [ -f "$list" ] && sed -n "s|^$3=||p" "$list" | head -n 1 ;;
    filetype) case "$3" in *.html) echo text/html ;; esac ;;
esac
exit 0
MIME
chmod +x "$desktop/bin/desktop-browser" "$desktop/bin/xdg-mime"
export HOME="$desktop/home" PATH="$desktop/bin:$PATH"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_DATA_DIRS XDG_CONFIG_DIRS
script=$1
shift
"$script" "$@"
