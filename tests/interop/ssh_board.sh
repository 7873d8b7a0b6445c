#!/usr/bin/env bash
# A test board behind OpenSSH's sshd on 127.0.0.1:PORT, all of it in DIR and run
# as the current user: its own host key, a client key (DIR/client/id_ed25519)
# authorised to log in, and a forced command that plays the board (a CP437 ANSI
# banner, an echo, "sz NAME" and "rz" in DIR/files). Keys already in DIR are kept,
# so a test can change them between runs. Ends by becoming sshd (logging to
# DIR/sshd.log); the board touches DIR/hung-up when the call goes.
#   usage: ssh_board.sh DIR PORT
set -euo pipefail
dir=$(cd "$1" && pwd)
port=$2
mkdir -p "$dir/client" "$dir/files"
chmod 700 "$dir/client"
[ -f "$dir/host_ed25519" ] || ssh-keygen -q -t ed25519 -N '' -C board-host -f "$dir/host_ed25519"
[ -f "$dir/client/id_ed25519" ] ||
  ssh-keygen -q -t ed25519 -N '' -C board-user -f "$dir/client/id_ed25519"
[ -f "$dir/authorized_keys" ] || cp "$dir/client/id_ed25519.pub" "$dir/authorized_keys"

{
  echo '#!/bin/sh'
  printf "dir='%s'\n" "$dir"
  cat <<'BOARD'
rm -f "$dir/hung-up"
trap 'touch "$dir/hung-up"; exit 0' HUP TERM
cd "$dir/files" || exit 1
# "ssh host sz NAME" sends the file alone, as a peer's own client would ask.
case "${SSH_ORIGINAL_COMMAND:-}" in "sz "*) exec sz -q -- "${SSH_ORIGINAL_COMMAND#sz }" ;; esac
# CP437: double-line box corners and bars around the name.
printf '\033[2J\033[H\033[1;33m\311\315\315\315\273 Zorvik SSH Test Board \311\315\315\315\273\033[0m\n'
printf 'TERM=%s SIZE=%s\n' "$TERM" "$(stty size 2>/dev/null)"
while printf 'Board> ' && IFS= read -r line; do
  line=$(printf '%s' "$line" | tr -d '\r')
  case "$line" in
    "sz "*) sz -q -- "${line#sz }" ;;
    rz) rz -q ;;
    bye) printf 'Bye\n'; exit 0 ;;
    *) printf 'echo: %s\n' "$line" ;;
  esac
done
touch "$dir/hung-up"
BOARD
} >"$dir/board.sh"
chmod 755 "$dir/board.sh"

cat >"$dir/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_ed25519
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
UsePAM no
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
ForceCommand $dir/board.sh
PrintMotd no
PrintLastLog no
LogLevel VERBOSE
MaxAuthTries 10
CONFIG

# As root, sshd separates privileges and needs its empty directory.
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
exec /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>>"$dir/sshd.log"
