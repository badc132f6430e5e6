#!/usr/bin/env bash
# Runs scripts/install-deps.sh against stand-ins for dpkg-query, apt-get, sudo
# and id, as root and as a normal user, and checks which commands it ran.
# Usage: install_deps_test.sh <path of install-deps.sh>
set -uo pipefail
script=${1:?path of install-deps.sh}

work=$(mktemp -d "${TMPDIR:-/tmp}/install-deps-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The script reads packages.txt beside itself: give it a list of our own.
mkdir -p "$work/scripts" "$work/bin"
cp "$script" "$work/scripts/install-deps.sh"
cat > "$work/scripts/packages.txt" <<'LIST'
# a comment line is skipped

pkg-present
pkg-missing-one
pkg-missing-two
LIST

# dpkg-query: a package is installed when it is listed in $STUB_INSTALLED.
cat > "$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
pkg=${@: -1}
if grep -qx -- "$pkg" "$STUB_INSTALLED" 2>/dev/null; then
  printf 'install ok installed'
  exit 0
fi
echo "dpkg-query: no packages found matching $pkg" >&2
exit 1
STUB
# apt-get: records its arguments, who it runs as and its front end.
cat > "$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get uid=${STUB_EFFECTIVE_UID:-$STUB_UID} frontend=${DEBIAN_FRONTEND:-unset} $*" >> "$STUB_LOG"
exit "${STUB_APT_STATUS:-0}"
STUB
# sudo: records its arguments and runs the command as root would.
cat > "$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo $*" >> "$STUB_LOG"
[[ "$1" == "-E" ]] || { echo "sudo without -E drops the environment" >> "$STUB_LOG"; unset DEBIAN_FRONTEND; }
[[ "$1" == -* ]] && shift
STUB_EFFECTIVE_UID=0 exec "$@"
STUB
cat > "$work/bin/id" <<'STUB'
#!/usr/bin/env bash
[[ "$1" == "-u" ]] && { echo "$STUB_UID"; exit 0; }
echo "uid=$STUB_UID"
STUB
chmod +x "$work/bin/"*

failures=0
fail() { echo "FAIL [$case_name]: $*"; failures=$((failures + 1)); }

# run_case <name> <uid> <installed packages...>: runs the script, leaves its
# status in $status and the stand-ins' record in $log.
run_case() {
  case_name=$1 uid=$2
  shift 2
  printf '%s\n' "$@" > "$work/installed"
  : > "$work/log"
  STUB_UID=$uid STUB_INSTALLED="$work/installed" STUB_LOG="$work/log" \
    PATH="$work/bin:$PATH" bash "$work/scripts/install-deps.sh" > "$work/out" 2>&1
  status=$?
  log=$(cat "$work/log")
}

expect_log() {
  local expected=$1
  [[ "$log" == "$expected" ]] || fail "commands run:"$'\n'"$log"$'\n'"expected:"$'\n'"$expected"
}

run_case root 0 pkg-present
[[ $status -eq 0 ]] || fail "exit status $status: $(cat "$work/out")"
expect_log "apt-get uid=0 frontend=noninteractive update -qq
apt-get uid=0 frontend=noninteractive install -y -qq --no-install-recommends pkg-missing-one pkg-missing-two"

run_case user 1000 pkg-present
[[ $status -eq 0 ]] || fail "exit status $status: $(cat "$work/out")"
expect_log "sudo -E apt-get update -qq
apt-get uid=0 frontend=noninteractive update -qq
sudo -E apt-get install -y -qq --no-install-recommends pkg-missing-one pkg-missing-two
apt-get uid=0 frontend=noninteractive install -y -qq --no-install-recommends pkg-missing-one pkg-missing-two"

for uid in 0 1000; do
  run_case "nothing missing, uid $uid" "$uid" pkg-present pkg-missing-one pkg-missing-two
  [[ $status -eq 0 ]] || fail "exit status $status: $(cat "$work/out")"
  expect_log ""
done

STUB_APT_STATUS=100 run_case "apt-get fails" 0 pkg-present
[[ $status -ne 0 ]] || fail "a failing apt-get was reported as success"

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install-deps.sh: root, user, nothing missing and apt-get failure behave"
