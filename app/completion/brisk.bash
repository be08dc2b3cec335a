# bash completion for brisk: subcommands, their options, and file names
# (DXF drawings, .scr scripts, PNG/SVG pictures).

# Completes file names ending in one of the given extensions (any case),
# and folders to go on into.
_brisk_files() {
    local IFS=$'\n' f ext lower
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -d -- "$cur"))
    for f in $(compgen -f -- "$cur"); do
        [[ -d $f ]] && continue
        lower=${f,,}
        for ext in "$@"; do
            if [[ $lower == *."$ext" ]]; then
                COMPREPLY+=("$f")
                break
            fi
        done
    done
}

_brisk() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "info run batch shell render serve --help -h --version -V" -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[1]} options valued
    case $command in
    info) options="--entities --json" ;;
    run)
        options="--script --output -o --strict --trace --module"
        valued="--script --output -o --trace --module"
        ;;
    batch)
        options="--script --output-dir --jobs -j --suffix --in-place --timeout --shard"
        options+=" --report --strict --no-strict --module --from-list"
        valued="--script --output-dir --jobs -j --suffix --timeout --shard --report --module"
        valued+=" --from-list"
        ;;
    shell)
        options="--preview --preview-size --output -o --trace --module"
        valued="--preview --preview-size --output -o --trace --module"
        ;;
    render)
        valued="--size --window --background --layers --lineweights --dpi --paper --scale --layout"
        options="$valued --all-layouts"
        ;;
    serve)
        options="--root --port --bind --max-sessions --max-upload --grace --module"
        valued="$options"
        ;;
    *) return ;;
    esac

    case $prev in
    --script) _brisk_files scr; return ;;
    --output | -o) _brisk_files dxf; return ;;
    --output-dir | --root)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    --report) _brisk_files json; return ;;
    --module) _brisk_files so; return ;;
    --preview) _brisk_files png; return ;;
    --trace | --from-list)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --background) COMPREPLY=($(compgen -W "white black" -- "$cur")); return ;;
    --lineweights) COMPREPLY=($(compgen -W "on off" -- "$cur")); return ;;
    --paper)
        COMPREPLY=($(compgen -W "A0 A1 A2 A3 A4 A5 Letter Legal Tabloid A3-landscape A4-landscape A4-portrait" -- "$cur"))
        return
        ;;
    esac
    # Any other option with a value wants a number or a list, nothing to complete.
    local word
    for word in $valued; do
        [[ $prev == "$word" ]] && return
    done

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help -h" -- "$cur"))
        return
    fi
    # Drawings, except render's second word: the picture it writes.
    if [[ $command == render ]]; then
        local i given=0
        for ((i = 2; i < COMP_CWORD; ++i)); do
            word=${COMP_WORDS[i]}
            if [[ $word == -* ]]; then
                [[ " $valued " == *" $word "* ]] && ((++i))
            else
                ((++given))
            fi
        done
        if ((given == 1)); then
            _brisk_files png svg pdf
            return
        fi
    fi
    _brisk_files dxf
}

complete -F _brisk brisk
