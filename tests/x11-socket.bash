# Sourced by tests/run-e2e and scripts/run.sh.
#
# x11_socket_refusal FD NAME
# Whether the X display socket file NAME (XN) of /tmp/.X11-unix, looked at
# through FD, a descriptor of that folder held open, may be bound into a
# private namespace. It may when it is a socket itself (not a link to one)
# that belongs to the user who runs this or to root, in a folder that belongs
# to one of them: another user can then neither have put it there nor put
# another file in its place before it is bound through the same descriptor
# (in a folder that others may write, only a sticky one keeps their hands off
# the files of others). Prints nothing and succeeds when it may; otherwise
# prints why not and fails. Run it outside any user namespace of ours, where
# owners are seen as they are (inside, root and nobody look alike).
x11_socket_refusal() {
  local fd=$1 name=$2 me owner mode
  me=$(id -u)
  read -r owner mode < <(stat -L -c '%u %f' "/proc/self/fd/$fd")
  if [ "$owner" != 0 ] && [ "$owner" != "$me" ]; then
    echo "the folder /tmp/.X11-unix belongs to $(x11_socket_user "$owner"), not to you or root"
    return 1
  fi
  if (((0x$mode & 022) != 0 && (0x$mode & 01000) == 0)); then
    echo "others may replace the files of the folder /tmp/.X11-unix (it is writable and not sticky)"
    return 1
  fi
  if ! read -r owner mode < <(stat -c '%u %f' "/proc/self/fd/$fd/$name" 2>/dev/null); then
    echo "there is no socket file /tmp/.X11-unix/$name (an abstract socket alone stays outside the private network)"
    return 1
  fi
  if (((0x$mode & 0170000) != 0140000)); then
    echo "/tmp/.X11-unix/$name is not a socket"
    return 1
  fi
  if [ "$owner" != 0 ] && [ "$owner" != "$me" ]; then
    echo "the socket file /tmp/.X11-unix/$name belongs to $(x11_socket_user "$owner"), not to you or root"
    return 1
  fi
}

# The user's name and number, or the number alone.
x11_socket_user() {
  local name
  name=$(id -nu "$1" 2>/dev/null) && echo "$name (uid $1)" || echo "uid $1"
}

# x11_socket_identity FD NAME
# The folder held open on FD and its file NAME (not followed if a link), as
# "DEVICE:INODE DEVICE:INODE": the same files seen again, from another mount
# namespace, have the same.
x11_socket_identity() {
  echo "$(stat -L -c %d:%i "/proc/self/fd/$1") $(stat -c %d:%i "/proc/self/fd/$1/$2")"
}

# x11_local_socket_check NAME
# Looks at the socket file NAME (XN) of /tmp/.X11-unix through a descriptor
# of the folder held open for the look: sets x11_refusal to why it may not be
# bound (empty when it may) and, when it may, x11_identity to the identity of
# the folder and the file (x11_socket_identity).
x11_local_socket_check() {
  local folder
  x11_refusal="there is no folder /tmp/.X11-unix" x11_identity=
  if [ -d /tmp/.X11-unix ] && exec {folder}</tmp/.X11-unix; then
    if x11_refusal=$(x11_socket_refusal "$folder" "$1"); then
      x11_identity=$(x11_socket_identity "$folder" "$1")
    fi
    exec {folder}<&-
  fi
}
