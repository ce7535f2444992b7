#!/usr/bin/env bash
# The Debian packages as a shop gets them: builds them (scripts/package.sh), checks them
# with lintian, installs them on this machine, runs the installed server the way its
# systemd unit does (its user, its configuration file) and sells through it, starts the
# installed till under Xvfb as an ordinary user from an unrelated folder, installs the
# packages again as an upgrade with data present, then removes and purges them.
# It changes the machine (packages, a system user, /var/lib/tallyo-server): CI runs it as
# root on a fresh Debian 12; it refuses to run where a shop server is installed.
set -uo pipefail
cd "$(dirname "$0")/../.."
if [ "$(id -u)" -ne 0 ]; then
  echo "package test: run as root (it installs the packages)" >&2
  exit 1
fi
# What an interrupted run of this test left goes first (its mark is in the data folder);
# a shop's own server is never touched.
marker=/var/lib/tallyo-server/made-by-the-package-test
if [ -e "$marker" ]; then
  apt-get purge -y tallyo tallyo-server >/dev/null 2>&1
  rm -rf /var/lib/tallyo-server
fi
if dpkg-query -W -f='${Status}' tallyo-server 2>/dev/null | grep -q 'ok installed' || [ -e /var/lib/tallyo-server ]; then
  echo "package test: a tallyo-server is installed here or /var/lib/tallyo-server exists: not run" >&2
  exit 1
fi
set -e
bash scripts/deps.sh lintian desktop-file-utils systemd xdotool curl
bash scripts/package.sh
set +e
version=$(sed -n 's/^#define TALLYO_VERSION "\(.*\)"$/\1/p' build/generated/TallyoVersion.h)
till="$PWD/dist/tallyo_${version}_amd64.deb"
server="$PWD/dist/tallyo-server_${version}_amd64.deb"
unit=/lib/systemd/system/tallyo-server.service
conf=/etc/tallyo-server/tallyo-server.conf
var=/var/lib/tallyo-server
tmp=$(mktemp -d)
chmod 755 "$tmp"
server_pid=

passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    return 1
  fi
}

stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
  fi
}

cleanup() {
  stop_server
  apt-get purge -y tallyo tallyo-server >/dev/null 2>&1
  rm -rf "$var" "$tmp"
}
trap cleanup EXIT

# The server as its unit starts it: its user, folder, configuration file and command line.
start_server() {
  local user dir envfile cmd
  user=$(sed -n 's/^User=//p' "$unit")
  dir=$(sed -n 's/^WorkingDirectory=//p' "$unit")
  envfile=$(sed -n 's/^EnvironmentFile=//p' "$unit")
  cmd=$(sed -n 's/^ExecStart=//p' "$unit")
  : >"$tmp/server.out"
  (cd "$dir" && set -a && . "$envfile" && set +a \
    && eval "exec setpriv --reuid=$user --regid=$user --init-groups -- $cmd") >"$tmp/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 300); do
    grep -q '^listening on' "$tmp/server.out" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  port=$(sed -n 's|^listening on http://[^:]*:\([0-9]*\)/$|\1|p' "$tmp/server.out")
  [ -n "$port" ] && [ "$(stat -c %U "/proc/$server_pid")" = "$user" ]
}

# Requests as a till sends them, with the session of the owner's login.
get() { curl -sS -H "Authorization: Bearer $session" "http://127.0.0.1:$port/$1"; }
has() { grep -qF -- "$2" <<<"$1"; }

login() {
  local token="PkgTest$RANDOM" key=0123456789abcdef0123456789abcdef base="http://127.0.0.1:$port"
  curl -sS -H "X-Till-Key: $key" "$base/pcIsLogin?token=$token" >/dev/null
  curl -sS --data-urlencode "token=$token" -d phone=13800000001 -d pin=1234 "$base/pcLogin" | grep -q '登录成功' \
    || return 1
  session=$(curl -sS -H "X-Till-Key: $key" "$base/pcIsLogin?token=$token" | sed -n 's/.*"session":"\([^"]*\)".*/\1/p')
  [ -n "$session" ]
}

# The till under Xvfb as an ordinary user (nobody, with a home of its own), started in a
# folder it may not even write.
home="$tmp/home"
elsewhere="$tmp/elsewhere"
data="$home/.local/share/tallyo"
mkdir -p "$home" "$elsewhere"
chown nobody "$home"
cp tests/package/till-under-xvfb.sh "$tmp/"
run_till() {
  runuser -u nobody -- env HOME="$home" XDG_RUNTIME_DIR= xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$tmp/till-under-xvfb.sh" "$elsewhere" "$@" >"$tmp/till.wid" 2>"$tmp/till.err"
}
fingerprint() { (cd "$1" && find . -type f ! -name '*.lock' -print0 | sort -z | xargs -0 sha256sum); }

echo "== lintian"
lintian --fail-on error --info "$till" "$server"
check "lintian finds no error in the packages" test $? -eq 0

echo "== install"
apt-get install -y "$till" "$server" >"$tmp/apt.out" 2>&1
check "both packages install with their dependencies" test $? -eq 0 || cat "$tmp/apt.out"
touch "$marker"
check "tallyo --version says $version" test "$(tallyo --version)" = "tallyo $version"
check "tallyo-server --version says $version" test "$(tallyo-server --version)" = "tallyo-server $version"
check "the desktop entry is valid" desktop-file-validate /usr/share/applications/tallyo.desktop
check "the unit passes systemd-analyze verify" systemd-analyze verify "$unit"
check "the service is enabled" test -L /etc/systemd/system/multi-user.target.wants/tallyo-server.service
uid=$(id -u tallyo-server 2>/dev/null)
check "tallyo-server is a system user" test -n "$uid" -a "${uid:-1000}" -lt 1000
check "$var is the user's alone (0750)" test "$(stat -c '%U:%G %a' "$var")" = "tallyo-server:tallyo-server 750"
check "$conf is a conffile" grep -q "$conf" <<<"$(dpkg-query -W -f='${Conffiles}' tallyo-server)"
check "$conf is readable by the service's group only" test "$(stat -c '%U:%G %a' "$conf")" = "root:tallyo-server 640"

echo "== the installed server"
sed -i 's|^TALLYO_OPTIONS=.*|TALLYO_OPTIONS="--port 0 --host 127.0.0.1 --payment-delay-ms 0"|' "$conf"
cp "$conf" "$tmp/conf.edited"
check "an account is added as the service's user" \
  runuser -u tallyo-server -- tallyo-server --db "$var/shop.db" account add 13800000001 --pin 1234 --admin 1 --sell 1
out=$(runuser -u nobody -- tallyo-server --db "$var/shop.db" account list 2>&1)
check "another user is told whose the database is" has "$out" "belongs to tallyo-server"
out=$(tallyo-server --db "$var/shop.db" account list 2>&1)
check "root is told to run the command as tallyo-server" has "$out" "sudo -u tallyo-server"
check "the server starts as its unit does, as tallyo-server" start_server || cat "$tmp/server.out"
check "the owner logs in" login
check "goods are stocked in" has "$(get "pcAddGoods?phone=13800000001&shop_id=1&name=water&TypeId=11&in_price=1&price=2&unit=x&stock=10&bar_code=6901234567892")" '"status":"200"'
sale=$(curl -sS -H "Authorization: Bearer $session" -H "Idempotency-Key: package-test-sale" \
  "http://127.0.0.1:$port/pcPayOutStock?phone=13800000001&shop_id=1&orderdesc=6901234567892x2&allprice=4")
check "a sale is taken" has "$sale" '"status":"200"'
check "the day's sales show it" has "$(get "pcDsale?phone=13800000001&shop_id=1")" '"dsale":"4"'
stop_server

echo "== the installed till"
check "the till shows its login window from an unrelated folder" run_till local || cat "$tmp/till.err" "$home/till.out"
check "its settings are in the data directory" test -f "$data/cofing.ini"
check "its database is in the data directory" test -s "$data/sql.mdb"
check "its label templates are in the data directory" test -f "$data/U9030.fr3" -a -f "$data/U2515.fr3" -a -f "$data/U4030.fr3"
check "nothing was written in the working folder" test -z "$(ls -A "$elsewhere")"
echo '<!-- the owner changed this -->' >>"$data/U2515.fr3"

echo "== upgrade"
server_before=$(fingerprint "$var")
till_before=$(fingerprint "$data")
apt-get install -y --reinstall "$till" "$server" >"$tmp/apt.out" 2>&1
check "the same packages install again over themselves" test $? -eq 0 || cat "$tmp/apt.out"
check "the server's data is unchanged" test "$(fingerprint "$var")" = "$server_before"
check "the till's data is unchanged" test "$(fingerprint "$data")" = "$till_before"
check "the edited configuration file is kept" cmp -s "$conf" "$tmp/conf.edited"
check "the service's user is the same" test "$(id -u tallyo-server)" = "$uid"
check "the service is still enabled" test -L /etc/systemd/system/multi-user.target.wants/tallyo-server.service
check "the server starts again" start_server || cat "$tmp/server.out"
check "the sale is still there" has "$(get "pcDsale?phone=13800000001&shop_id=1")" '"dsale":"4"'
stop_server
check "the till starts again" run_till local || cat "$tmp/till.err" "$home/till.out"
check "the owner's label template is kept" grep -q 'the owner changed this' "$data/U2515.fr3"

echo "== remove and purge"
apt-get remove -y tallyo tallyo-server >"$tmp/apt.out" 2>&1
check "both packages are removed" test $? -eq 0 -a ! -e /usr/bin/tallyo -a ! -e /usr/bin/tallyo-server
check "removing keeps the shop's database" test -s "$var/shop.db"
check "removing keeps the service's user" test -n "$(getent passwd tallyo-server)"
apt-get purge -y tallyo-server >"$tmp/apt.out" 2>&1
check "the server package is purged" test $? -eq 0
check "purging removes the service's user" test -z "$(getent passwd tallyo-server)"
check "purging keeps the shop's database, root's now" test "$(stat -c '%U %a' "$var/shop.db" 2>/dev/null | cut -d' ' -f1)" = root

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
