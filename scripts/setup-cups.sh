#!/usr/bin/env bash
# Makes the machine print for the printing test: a running CUPS scheduler
# with a default queue "PDF" that writes every job as a PDF file (cups-pdf).
# Installs nothing; scripts/install-deps.sh brings the packages. Safe to run
# again. Without systemd (containers, CI) it starts cupsd itself.
set -euo pipefail

QUEUE=PDF
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

for tool in cupsd lpadmin lpstat lpinfo; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ]; then
        echo "setup-cups: $tool is missing; run scripts/install-deps.sh first" >&2
        exit 1
    fi
done
export PATH="$PATH:/usr/sbin"

scheduler_answers() { lpstat -r 2>/dev/null | grep -q "scheduler is running"; }

wait_for() {
    local what="$1"
    shift
    for _ in $(seq 1 100); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    echo "setup-cups: timed out waiting for $what" >&2
    return 1
}

if ! scheduler_answers; then
    if [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
        $SUDO systemctl start cups
    else
        $SUDO mkdir -p /run/cups
        $SUDO cupsd
    fi
    wait_for "the CUPS scheduler" scheduler_answers
fi

# The cups-pdf model as this system's lpinfo names it (Debian 12:
# lsb/usr/cups-pdf/CUPS-PDF_opt.ppd).
model="$(lpinfo -m 2>/dev/null | awk '/CUPS-PDF_opt\.ppd/ {print $1; exit}')"
if [ -z "$model" ]; then
    model="$(lpinfo -m 2>/dev/null | awk 'tolower($0) ~ /cups-pdf/ {print $1; exit}')"
fi
if [ -z "$model" ]; then
    echo "setup-cups: no cups-pdf model found (is printer-driver-cups-pdf installed?)" >&2
    exit 1
fi

if ! lpstat -p "$QUEUE" >/dev/null 2>&1; then
    $SUDO lpadmin -p "$QUEUE" -v cups-pdf:/ -E -m "$model"
fi
$SUDO cupsenable "$QUEUE" 2>/dev/null || true
$SUDO cupsaccept "$QUEUE" 2>/dev/null || true
$SUDO lpadmin -d "$QUEUE"

default_is_queue() { lpstat -d 2>/dev/null | grep -q ": ${QUEUE}\$"; }
wait_for "the default printer" default_is_queue

# Where cups-pdf puts the jobs: its Out setting, ${HOME} being the submitting
# user's home (as root: /root/PDF).
out="$(awk '$1 == "Out" {print $2}' /etc/cups/cups-pdf.conf 2>/dev/null | tail -n 1)"
if [ -z "$out" ]; then out='${HOME}/PDF'; fi
echo "setup-cups: default printer ${QUEUE} (${model}), output folder ${out}"
lpstat -d
