# Bare Debian roots for tools/check-fresh-machine and tools/package, sourced by them (as
# root): made once per release by "debootstrap --variant=minbase --include=git,ca-certificates"
# from this machine's Debian mirror and kept as a tarball in $CFX_FRESH_CACHE (default
# /var/cache/cfx-fresh-machine); each use unpacks a fresh copy under $CFX_FRESH_WORK
# (default /var/tmp). /proc, /dev, /dev/pts and /sys are bound into a root (plain,
# non-recursive binds) and always unmounted, also on failure or interrupt; a root is
# deleted only when /proc/mounts shows nothing under it.
#
# The sourcing script defines fail and say, and calls roots_trap once.

roots_cache=${CFX_FRESH_CACHE:-/var/cache/cfx-fresh-machine}
roots_work=${CFX_FRESH_WORK:-/var/tmp}
mkdir -p "$roots_work"
roots_work=$(realpath "$roots_work")   # as the kernel shows a chroot's root in /proc/PID/root
readonly roots_path_in_root=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# --- mounts and roots; everything made is undone on exit ---
mounted=()    # mount points, in the order mounted
roots=()      # roots to delete
pids_in() {   # processes whose root directory is inside $1
  local link pid
  for link in /proc/[0-9]*/root; do
    pid=${link#/proc/}
    pid=${pid%/root}
    case $(readlink "$link" 2>/dev/null) in "$1" | "$1"/*) echo "$pid" ;; esac
  done
}
stop_processes_in() {
  local pids
  mapfile -t pids < <(pids_in "$1")
  [ ${#pids[@]} -eq 0 ] && return 0
  kill -KILL "${pids[@]}" 2>/dev/null || true
  sleep 1
}
bind() {
  mount --bind "$1" "$2"
  mounted+=("$2")
}
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount --lazy "${mounted[i]}" ||
      echo "could not unmount ${mounted[i]}" >&2
  done
  mounted=()
}
mounts_under() {   # mount points at or below $1, as /proc/mounts lists them (octal escapes kept)
  awk -v root="$1" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/mounts
}
remove_root() {
  local root=$1
  stop_processes_in "$root"
  if [ -n "$(mounts_under "$root")" ]; then
    echo "not deleting $root, still mounted there:" >&2
    mounts_under "$root" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}
roots_cleanup() {
  local status=$? root
  trap - EXIT INT TERM
  for root in "${roots[@]}"; do stop_processes_in "$root"; done
  unmount_all
  for root in "${roots[@]}"; do remove_root "$root" || status=1; done
  exit "$status"
}
roots_trap() {
  trap roots_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# --- the bare roots, made once ---
# The Debian mirror that apt uses here for this machine's own release (not -updates or
# -security), from either form of the apt sources; every release is on it.
debian_mirror() {
  local suite file
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$suite" ] || return 0
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '$1 == "deb" { sub(/ \[[^]]*\]/, ""); if ($3 == suite) { print $2; exit } }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      function flush() { if (deb && match(" " suites " ", " " suite " ") && uri != "") { print uri; exit } }
      /^[ \t]*$/ { flush(); deb = 0; suites = ""; uri = ""; next }
      /^Types:/ { deb = ($0 ~ /[ \t]deb([ \t]|$)/) }
      /^Suites:/ { suites = $0; sub(/^Suites:[ \t]*/, "", suites) }
      /^URIs:/ { uri = $2 }
      END { flush() }' "$file"
  done
}
# The tarball of the bare root of release SUITE (bookworm, trixie), made if missing; in
# $base.
bare_root() {
  local suite=$1 mirror made started
  base=$roots_cache/$suite-minbase.tar
  [ -f "$base" ] && return 0
  command -v debootstrap >/dev/null || fail "needs debootstrap: apt-get install debootstrap"
  mirror=$(debian_mirror | sed -n 1p)
  [ -n "$mirror" ] || fail "no Debian mirror in the apt sources"
  say "making the bare $suite root (once): debootstrap from $mirror"
  mkdir -p "$roots_cache"
  made=$(mktemp -d "$roots_work/cfx-debootstrap.XXXXXX")
  roots+=("$made")
  chmod 0755 "$made"
  started=$SECONDS
  debootstrap --variant=minbase --include=git,ca-certificates "$suite" "$made" "$mirror" >"$made.log" 2>&1 ||
    { tail -n 20 "$made.log" >&2; fail "debootstrap failed (log: $made.log)"; }
  # debootstrap mounts /proc and /sys in the target while it works; all must be gone.
  [ -z "$(mounts_under "$made")" ] || fail "debootstrap left mounts under $made"
  tar --numeric-owner -cf "$base.part" -C "$made" .
  mv "$base.part" "$base"
  rm -f "$made.log"
  echo "bare root made in $((SECONDS - started)) s: $base"
}

# A fresh root of release SUITE from its bare one, in $root, with /proc, /dev, /dev/pts
# and /sys bound: its apt sources are the release's suites on this machine's mirror (and
# its security updates where this machine takes them), with the keys that debootstrap
# checked, and its package lists are empty, as on a machine whose lists were never
# fetched (a container image, say).
new_root() {
  local suite=$1 mirror security
  bare_root "$suite"
  root=$(mktemp -d "$roots_work/cfx-root-$suite.XXXXXX")
  roots+=("$root")
  tar --numeric-owner -xpf "$base" -C "$root"
  chmod 0755 "$root"
  mirror=$(debian_mirror | sed -n 1p)
  [ -n "$mirror" ] || fail "no Debian mirror in the apt sources"
  rm -f "$root"/etc/apt/sources.list "$root"/etc/apt/sources.list.d/*
  {
    echo "deb $mirror $suite main"
    echo "deb $mirror $suite-updates main"
    security=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
      grep -E '^[[:space:]]*(deb[[:space:]]|URIs:)' | grep -oE 'https?://[^ ]*debian-security' | sed -n 1p || true)
    [ -z "$security" ] || echo "deb $security $suite-security main"
  } >"$root/etc/apt/sources.list"
  rm -rf "$root"/var/lib/apt/lists/*_* "$root"/var/cache/apt/*.bin
  cp /etc/resolv.conf /etc/hosts "$root/etc/"
  bind /proc "$root/proc"
  bind /dev "$root/dev"
  bind /dev/pts "$root/dev/pts"
  bind /sys "$root/sys"
}
end_root() {
  local root=$1 kept=() r
  stop_processes_in "$root"
  unmount_all
  remove_root "$root"
  for r in "${roots[@]}"; do [ "$r" = "$root" ] || kept+=("$r"); done
  roots=("${kept[@]}")
}
