# fish completion for targyak: its commands, each command's options, the
# values of the options that take one of a few, and file names.
set -l layouts fixed spaced csv json xlsx
set -l encodings windows-1250 iso-8859-2 cp852 utf-8
complete -c targyak -f -n __fish_use_subcommand -a check -d 'Report each problem of the files'
complete -c targyak -f -n __fish_use_subcommand -a convert -d 'Write the records in another layout'
complete -c targyak -n __fish_use_subcommand -l version -d 'Print the version'
complete -c targyak -s h -l help -d 'Print the help'
for command in check convert
    set -l when "__fish_seen_subcommand_from $command"
    complete -c targyak -n $when -F
    complete -c targyak -n $when -s l -l layout -x -a "$layouts" -d 'The files\' layout'
    complete -c targyak -n $when -s e -l encoding -x -a "$encodings" -d 'The files\' code page'
    complete -c targyak -n $when -l delimiter -x -a ", ';' tab" -d 'CSV\'s delimiter'
    complete -c targyak -n $when -l excel -d 'CSV saved for a spreadsheet'
    complete -c targyak -n $when -l sheet -x -d 'The worksheet to read'
    complete -c targyak -n $when -l column -x -a 'faj= darab= ertek= koltseg=' -d 'The header that names a field'
    complete -c targyak -n $when -l strict -d 'Warnings count as errors'
    complete -c targyak -n $when -s q -l quiet -d 'Show errors only'
    complete -c targyak -n $when -l max-findings -x -d 'Findings of each kind shown'
    complete -c targyak -n $when -s j -l jobs -x -d 'Threads for a large file'
end
set -l check '__fish_seen_subcommand_from check'
complete -c targyak -n $check -l format -x -a 'text json' -d 'text or one JSON object a line'
complete -c targyak -n $check -l fix -d 'Apply the safe fixes in place'
complete -c targyak -n $check -l unsafe-fixes -d 'Apply the unsafe fixes too'
complete -c targyak -n $check -l diff -d 'Print a diff of what --fix would change'
set -l convert '__fish_seen_subcommand_from convert'
complete -c targyak -n $convert -s t -l to -x -a "$layouts" -d 'What to write'
complete -c targyak -n $convert -s o -l output -r -F -d 'The file to write'
complete -c targyak -n $convert -l crlf -d 'End the lines with CR LF'
complete -c targyak -n $convert -l lf -d 'End the lines with LF'
complete -c targyak -n $convert -l to-encoding -x -a "$encodings" -d 'The data file\'s code page'
complete -c targyak -n $convert -l bom -d 'Start the CSV with a byte-order mark'
complete -c targyak -n $convert -l skip-bad -d 'Write the good records, skip those with errors'
complete -c targyak -n $convert -l ctrl-z -d 'End a data file with the DOS end-of-file mark'
