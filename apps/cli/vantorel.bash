# bash completion for vantorel: the commands, their options and file names.
_vantorel() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local command=${COMP_WORDS[1]}
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "info tags convert --help --version" -- "$cur"))
        return 0
    fi
    case $prev in
        -o|--output)
            COMPREPLY=($(compgen -f -X '!*.[pP][nN][gG]' -- "$cur") $(compgen -d -- "$cur"))
            return 0 ;;
        --image)
            return 0 ;;
    esac
    local options
    case $command in
        info) options="--all --json --strict" ;;
        tags) options="--json --strict" ;;
        convert) options="-o --output --image --all --raw --json --strict" ;;
        *) return 0 ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -X '!*.@([tT][iI][fF]|[tT][iI][fF][fF])' -- "$cur") $(compgen -d -- "$cur"))
    fi
    return 0
}
complete -F _vantorel -o filenames vantorel
