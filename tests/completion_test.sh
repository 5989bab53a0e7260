#!/usr/bin/env bash
# The shell completions of targyak. bash: `complete -p targyak` names the
# function, and the function, run on each command line of the table below,
# offers exactly the words listed; fish: `complete -C` on some of the same
# lines; zsh: the script parses. For bash and fish, every option that
# `targyak check --help` and `targyak convert --help` list is offered after
# a lone "-" (so a new option without its completion fails here).
#
#     completion_test.sh COMPLETIONS_DIR TARGYAK
# Exit 0 passes, anything else fails.
set -u
dir=$(cd "${1:?usage: completion_test.sh COMPLETIONS_DIR TARGYAK}" && pwd) || exit 1
targyak=$(realpath "${2:?usage: completion_test.sh COMPLETIONS_DIR TARGYAK}")
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/items.txt" "$work/items.csv" "$work/notes.md"
cd "$work" || exit 1

# What bash offers at the end of LINE (a trailing space starts a new word),
# sorted, one line.
bash_offers() {
    bash --norc --noprofile -c '
        source "$1" || exit 1
        line=${2//=/ = }
        read -ra COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _targyak
        [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' _ \
        "$dir/targyak.bash" "$1"
}
fish_offers() {
    fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$dir/targyak.fish" "$1" |
        cut -f1 | sort | tr '\n' ' '
}

registered=$(bash --norc --noprofile -c 'source "$1" && complete -p targyak' _ "$dir/targyak.bash")
[ "$registered" = "complete -F _targyak targyak" ] || fail "bash: complete -p targyak says: $registered"

# The command line|what bash offers|what fish offers (- : not asked of fish).
while IFS='|' read -r line want_bash want_fish; do
    got=$(bash_offers "$line")
    [ "$got" = "$want_bash" ] || fail "bash, \"$line\": offers \"$got\", expected \"$want_bash\""
    [ "$want_fish" = - ] && continue
    got=$(fish_offers "$line")
    [ "$got" = "$want_fish" ] || fail "fish, \"$line\": offers \"$got\", expected \"$want_fish\""
done <<'CASES'
targyak |--help --version -h check convert |check convert 
targyak ch|check |check 
targyak check --la|--layout |--layout 
targyak check -l |csv fixed json spaced xlsx |csv fixed json spaced xlsx 
targyak check --layout=|csv fixed json spaced xlsx |-
targyak convert -t x|xlsx |xlsx 
targyak convert --to-encoding c|cp852 |cp852 
targyak check -e |cp852 iso-8859-2 utf-8 windows-1250 |cp852 iso-8859-2 utf-8 windows-1250 
targyak check --format |json text |json text 
targyak check --s|--sheet --strict |--sheet --strict 
targyak convert --s|--sheet --skip-bad --strict |--sheet --skip-bad --strict 
targyak check it|items.csv items.txt |items.csv items.txt 
targyak convert -o it|items.csv items.txt |items.csv items.txt 
targyak check -l csv it|items.csv items.txt |items.csv items.txt 
targyak check -j ||-
targyak check --jobs 2 --fix |items.csv items.txt notes.md |items.csv items.txt notes.md 
targyak convert --column e|ertek= |ertek= 
CASES

# Every option of each command's --help.
for command in check convert; do
    options=$("$targyak" "$command" --help | grep -E '^  -' |
                  grep -oE -- '(^|[ ,])-{1,2}[a-z][a-z-]*' | tr -d ' ,' | sort -u)
    [ -n "$options" ] || fail "targyak $command --help lists no option"
    offered=" $(bash_offers "targyak $command -") $(fish_offers "targyak $command -")"
    for option in $options; do
        case "$offered" in
            *" $option "*" $option "*) ;;
            *) fail "targyak $command $option is not completed by both bash and fish" ;;
        esac
    done
done

zsh -n "$dir/_targyak" || fail "zsh: _targyak does not parse"

[ "$failures" -eq 0 ] && echo "the completions offer what they should"
exit "$((failures > 0))"
