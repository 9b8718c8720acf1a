# Sourced by the scripts that build or run work in parallel: how many jobs
# at once. `-j N` (also -jN, --jobs N, --jobs=N) on their command line, else
# the environment's VT_JOBS, else every core. The choice is exported as
# VT_JOBS, so the scripts they call follow it.
#
#   source scripts/jobs.sh
#   vt_parse_jobs "$@" || exit 2; set -- "${vt_args[@]+"${vt_args[@]}"}"
#   make -j "$(vt_jobs)"

# The job count: VT_JOBS (a whole number from 1), else the cores.
vt_jobs() {
  local n=${VT_JOBS:-}
  [ -n "$n" ] || n=$(nproc 2>/dev/null || echo 2)
  case $n in
    '' | *[!0-9]* | 0*) echo "${0##*/}: the job count must be a whole number from 1, not '$n'" >&2; return 1 ;;
  esac
  echo "$n"
}

# Takes the job option out of the arguments: the rest go into vt_args.
vt_parse_jobs() {
  vt_args=()
  while [ $# -gt 0 ]; do
    case $1 in
      -j | --jobs)
        [ $# -ge 2 ] || { echo "${0##*/}: $1 needs a number" >&2; return 2; }
        VT_JOBS=$2
        shift 2
        ;;
      -j?*) VT_JOBS=${1#-j}; shift ;;
      --jobs=*) VT_JOBS=${1#--jobs=}; shift ;;
      *) vt_args+=("$1"); shift ;;
    esac
  done
  if [ -n "${VT_JOBS:-}" ]; then
    export VT_JOBS
    vt_jobs >/dev/null || return 2
  fi
  return 0
}
