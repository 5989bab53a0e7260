# bash completion for targyak: its commands, each command's options, the
# values of the options that take one of a few, and file names.

_targyak() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash breaks --layout=csv into --layout, = and csv.
    if [[ $cur == = ]]; then
        cur=''
    elif [[ $prev == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    local command='' word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            check | convert)
                command=$word
                break
                ;;
        esac
    done
    local layouts='fixed spaced csv json xlsx'
    local encodings='windows-1250 iso-8859-2 cp852 utf-8'
    case $prev in
        -l | --layout | -t | --to) COMPREPLY=($(compgen -W "$layouts" -- "$cur")) && return ;;
        -e | --encoding | --to-encoding) COMPREPLY=($(compgen -W "$encodings" -- "$cur")) && return ;;
        --format) COMPREPLY=($(compgen -W 'text json' -- "$cur")) && return ;;
        --delimiter) COMPREPLY=($(compgen -W "', ;' tab" -- "$cur")) && return ;;
        -o | --output)
            COMPREPLY=($(compgen -f -- "$cur"))
            compopt -o filenames 2>/dev/null
            return
            ;;
        --column)
            COMPREPLY=($(compgen -W 'faj= darab= ertek= koltseg=' -- "$cur"))
            compopt -o nospace 2>/dev/null
            return
            ;;
        --sheet | --max-findings | -j | --jobs) return ;;
    esac
    local options
    case $command in
        '') options='check convert -h --help --version' ;;
        check)
            options='-h --help -l --layout -e --encoding --delimiter --excel --sheet --column
                     --strict -q --quiet --max-findings -j --jobs --format --fix --unsafe-fixes
                     --diff'
            ;;
        convert)
            options='-h --help -l --layout -t --to -o --output --crlf --lf -e --encoding
                     --to-encoding --bom --delimiter --excel --sheet --column --strict -q
                     --quiet --max-findings -j --jobs --skip-bad --ctrl-z'
            ;;
    esac
    if [[ $cur == -* || -z $command ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
}
complete -F _targyak targyak
