#!/usr/bin/env bash
# Signs a release for the update site with the minisign tool and puts it into
# the site's directory: the new executable as zelmora.tmp, each additional
# file under its own name, a .minisig beside each, and ftversion.txt last, so
# the site never announces a version whose files are not all there.
#
#   scripts/publish-release.sh -s KEY.sec -v VERSION -e EXECUTABLE -d SITE_DIR \
#       -a zelmora-report-VERSION.so [-p KEY.pub] [-a FILE]...
#
# The version must count as newer than the one the site announces now by the
# program's own rule: the dots removed, the digits read as one number, and
# that number greater. 1.0.1.0 (1010) is therefore NOT newer than 1.0.0.13
# (10013). Nine digits at most, so the number always fits the program's range.
# The executable must report that same version itself (zelmora --version),
# and its program module, named with that version, must come with it: the
# program shows no report without it.
set -euo pipefail

usage() {
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
fail() {
    echo "publish-release: $*" >&2
    exit 1
}

secret_key="" public_key="" version="" executable="" site="" additional=()
while getopts "s:p:v:e:d:a:h" option; do
    case "$option" in
    s) secret_key="$OPTARG" ;;
    p) public_key="$OPTARG" ;;
    v) version="$OPTARG" ;;
    e) executable="$OPTARG" ;;
    d) site="$OPTARG" ;;
    a) additional+=("$OPTARG") ;;
    *) usage ;;
    esac
done
[ -n "$secret_key" ] && [ -n "$version" ] && [ -n "$executable" ] && [ -n "$site" ] || usage
command -v minisign >/dev/null 2>&1 || fail "the minisign tool is not installed (Debian package minisign)"
[ -f "$secret_key" ] || fail "no secret key at $secret_key"
[ -f "$executable" ] || fail "no executable at $executable"
[ -x "$executable" ] || fail "$executable is not executable"
[ -d "$site" ] || fail "no site directory at $site"

# The number the program reads from a version text; empty when it reads 0.
version_number() {
    local digits="${1//./}"
    [[ "$digits" =~ ^[0-9]{1,9}$ ]] || return 1
    echo $((10#$digits))
}

[[ "$version" =~ ^[0-9.]+$ ]] || fail "version '$version' must be digits and dots only"
new_number=$(version_number "$version") ||
    fail "version '$version' has no digits or ten digits or more; the program would read it as 0"
[ "$new_number" -gt 0 ] || fail "version '$version' reads as 0, which is never newer"

# A build that reports another version than the one announced would find the
# site newer again once installed and ask for itself at every start. One that
# does not know --version and opens its window is stopped by the time limit.
# Its first line is the version; a developer's build adds a note below it.
own_version=$(timeout 30 env QT_QPA_PLATFORM=offscreen "$executable" --version </dev/null 2>/dev/null |
    head -n 1 | tr -d '\r') || fail "$executable does not answer --version"
[ "$own_version" = "$version" ] ||
    fail "$executable reports version '$own_version', not $version"

if [ -f "$site/ftversion.txt" ]; then
    published=$(head -n 1 "$site/ftversion.txt" | tr -d '\r' | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')
    if published_number=$(version_number "$published"); then
        [ "$new_number" -gt "$published_number" ] ||
            fail "version $version ($new_number) is not newer than the published $published ($published_number); the program compares the digits as one number"
    fi
fi

module="zelmora-report-$version.so"
has_module=0
for file in "${additional[@]}"; do
    [ "$(basename -- "$file")" = "$module" ] && has_module=1
done
[ "$has_module" -eq 1 ] || fail "the release's program module $module is not among the additional files (-a)"

for file in "${additional[@]}"; do
    [ -f "$file" ] || fail "no additional file at $file"
    name=$(basename -- "$file")
    case "$name" in
    "" | . | .. | *\\* | [A-Za-z]:*) fail "additional file name '$name' is not a plain file name" ;;
    zelmora.tmp | ftversion.txt | *.minisig) fail "additional file name '$name' is reserved" ;;
    esac
done

sign() { # file trusted-comment
    minisign -S -s "$secret_key" -m "$1" -x "$1.minisig" -t "$2" \
        -c "signature for $(basename -- "$1")" >/dev/null
    if [ -n "$public_key" ]; then
        minisign -V -q -p "$public_key" -m "$1" -x "$1.minisig" >/dev/null ||
            fail "the signature of $1 does not verify with $public_key"
    fi
}

cp -f -- "$executable" "$site/zelmora.tmp.part"
mv -f -- "$site/zelmora.tmp.part" "$site/zelmora.tmp"
sign "$site/zelmora.tmp" "file:zelmora.tmp version:$version"
names=()
for file in "${additional[@]}"; do
    name=$(basename -- "$file")
    cp -f -- "$file" "$site/$name.part"
    mv -f -- "$site/$name.part" "$site/$name"
    sign "$site/$name" "file:$name"
    names+=("$name")
done

# Line 1 the version, line 2 not read by the program, then the file names.
{
    printf '%s\r\n' "$version" "Zelmora $version"
    for name in "${names[@]}"; do printf '%s\r\n' "$name"; done
} >"$site/ftversion.txt.part"
mv -f -- "$site/ftversion.txt.part" "$site/ftversion.txt"
echo "published $version to $site: zelmora.tmp${names[*]:+ and ${names[*]}}"
