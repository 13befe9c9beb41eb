#!/usr/bin/env bash
# A one-node Slurm on this machine, for trying and testing job arrays without a
# cluster: Debian's munge and slurm-wlm, with a munge key, slurm.conf and
# cgroup.conf generated in a folder of their own, munged, slurmctld and slurmd
# on localhost (free ports picked), and a clean stop. Nothing under /etc is used
# or changed, so it runs beside a Slurm the machine may already have. Root only:
# slurmd runs the jobs as the user who submits them.
#
#   scripts/slurm-local.sh start DIR    start the daemons with everything in DIR
#                                       (created); then use SLURM_CONF=DIR/slurm.conf
#   scripts/slurm-local.sh stop DIR     stop them (jobs still running are ended)
#   scripts/slurm-local.sh run CMD...   start in a temporary folder, run CMD with
#                                       SLURM_CONF set, stop, and exit with CMD's status
#
# Where the daemons cannot start (not root, a packaging problem, no way to run
# them in this container), start and run say why on standard error and exit with
# 77, the status test runners take for "skipped".
set -euo pipefail

readonly SKIP=77
readonly CPUS=$(nproc)

say() { echo "slurm-local: $*" >&2; }

# A TCP port nothing listens on, from a random start.
free_port() {
    local used port
    used=$(ss -Htan 2>/dev/null | awk '{print $4}' | sed 's/.*://' | sort -u)
    for _ in $(seq 200); do
        port=$((20000 + RANDOM % 20000))
        grep -qx "$port" <<<"$used" || { echo "$port"; return 0; }
    done
    return 1
}

write_config() {
    local dir=$1 host=$2 ctld_port=$3 slurmd_port=$4
    cat >"$dir/slurm.conf" <<EOF
# A one-node cluster on localhost, made by scripts/slurm-local.sh.
ClusterName=quorvia-local
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
PlugStackConfig=$dir/plugstack.conf
# No cgroups and no accounting: jobs are plain processes of slurmd, which works
# in containers and needs no daemon beyond these.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
# One task per core, so that array tasks run side by side.
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SchedulerParameters=sched_interval=2
MinJobAge=300
KillWait=5
InactiveLimit=0
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=$host NodeAddr=127.0.0.1 CPUs=$CPUS State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
    # slurmd reads cgroup.conf beside slurm.conf when it exists; none of the
    # cgroup plugins is used, so it only says that.
    printf 'CgroupPlugin=autodetect\nIgnoreSystemd=yes\n' >"$dir/cgroup.conf"
    : >"$dir/plugstack.conf"
}

start_munge() {
    local dir=$1
    mkdir -p "$dir/munge"
    chmod 0700 "$dir/munge"
    mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null 2>&1 || return 1
    chmod 0600 "$dir/munge/munge.key"
    munged --force --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.socket" \
        --pid-file="$dir/munge/munged.pid" --log-file="$dir/log/munged.log" \
        --seed-file="$dir/munge/munged.seed" 2>>"$dir/log/munged.log" || return 1
    # A credential made and read back proves the socket and key work.
    munge --socket="$dir/munge/munge.socket" -n </dev/null 2>/dev/null |
        unmunge --socket="$dir/munge/munge.socket" >/dev/null 2>&1
}

# Waits until the node takes jobs (idle), for up to 30 seconds.
wait_node_idle() {
    local dir=$1
    for _ in $(seq 60); do
        if SLURM_CONF="$dir/slurm.conf" sinfo -h -o '%t' 2>/dev/null | grep -qx 'idle'; then
            return 0
        fi
        sleep 0.5
    done
    return 1
}

cant_start() {
    local dir=$1 what=$2
    say "cannot start $what on this machine; Slurm tests skipped"
    for log in "$dir"/log/*.log; do
        [ -s "$log" ] && { say "last lines of $log:"; tail -n 5 "$log" >&2; }
    done
    stop "$dir"
    return $SKIP
}

start() {
    local dir=$1
    if [ "$(id -u)" -ne 0 ]; then
        say "needs root (slurmd runs jobs as their users); Slurm tests skipped"
        return $SKIP
    fi
    for tool in munged mungekey slurmctld slurmd sbatch sinfo; do
        if ! command -v "$tool" >/dev/null; then
            say "$tool is missing (Debian packages munge and slurm-wlm); Slurm tests skipped"
            return $SKIP
        fi
    done
    mkdir -p "$dir"/{state,spool,run,log}
    local host ctld_port slurmd_port
    host=$(hostname -s)
    ctld_port=$(free_port) && slurmd_port=$(free_port) || {
        say "no free TCP port found; Slurm tests skipped"
        return $SKIP
    }
    [ "$ctld_port" != "$slurmd_port" ] || slurmd_port=$((ctld_port + 1))
    write_config "$dir" "$host" "$ctld_port" "$slurmd_port"
    start_munge "$dir" || { cant_start "$dir" munged; return $SKIP; }
    # -c: a clean start, nothing kept from an earlier controller in this folder;
    # -i: ignore state files that do not fit.
    slurmctld -c -i -f "$dir/slurm.conf" || { cant_start "$dir" slurmctld; return $SKIP; }
    slurmd -f "$dir/slurm.conf" -N "$host" || { cant_start "$dir" slurmd; return $SKIP; }
    wait_node_idle "$dir" || { cant_start "$dir" "a node that takes jobs"; return $SKIP; }
}

# Ends a daemon from its pid file and waits until it has gone (10 seconds, then
# SIGKILL).
stop_daemon() {
    local pidfile=$1 pid
    [ -s "$pidfile" ] || return 0
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
}

stop() {
    local dir=$1
    if [ -f "$dir/slurm.conf" ] && [ -s "$dir/run/slurmctld.pid" ]; then
        # Jobs first, so that slurmd ends their processes itself.
        export SLURM_CONF="$dir/slurm.conf"
        scancel --quiet --partition=local 2>/dev/null || true
        for _ in $(seq 30); do
            [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
            sleep 0.5
        done
        unset SLURM_CONF
    fi
    stop_daemon "$dir/run/slurmd.pid"
    stop_daemon "$dir/run/slurmctld.pid"
    stop_daemon "$dir/munge/munged.pid"
}

# The folder of the cluster that run started, for its stop at exit.
run_dir=

run() {
    local status=0
    run_dir=$(mktemp -d /tmp/quorvia-slurm.XXXXXX)
    start "$run_dir" || { status=$?; rm -rf "$run_dir"; return $status; }
    trap 'stop "$run_dir"; rm -rf "$run_dir"' EXIT
    SLURM_CONF="$run_dir/slurm.conf" "$@" || status=$?
    return $status
}

case "${1:-}" in
    start) [ $# -eq 2 ] || { say "usage: $0 start DIR"; exit 64; }; start "$2" ;;
    stop) [ $# -eq 2 ] || { say "usage: $0 stop DIR"; exit 64; }; stop "$2" ;;
    run)
        shift
        [ $# -ge 1 ] || { say "usage: $0 run COMMAND..."; exit 64; }
        run "$@"
        ;;
    *)
        say "usage: $0 start DIR | stop DIR | run COMMAND..."
        exit 64
        ;;
esac
