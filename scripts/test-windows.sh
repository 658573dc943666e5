#!/usr/bin/env bash
# Builds the Windows executables (scripts/build-windows.sh) and tests them under Wine: the GoogleTest
# suite's Windows build, then full runs of tender-bundle.exe on a copy of examples/sample in a folder
# whose name the command interpreter would mangle, with the author taken from the registry, from the
# environment and from the login name.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
OUT="${TB_WIN_BUILD_DIR:-$ROOT/build-windows}"

TB_WIN_TESTS=ON ./scripts/build-windows.sh

# The same Wine prefix as the build's.
export WINEPREFIX="$OUT/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
unset DISPLAY WAYLAND_DISPLAY
wine_() { wine "$@" </dev/null; }

echo "== GoogleTest suite under Wine"
# The build's test discovery may have left a Wine server shutting down; start from none.
wineserver -w
# Under load Wine has been seen to end a test process at once, with no output (once in about 1,300
# runs); such a test is run once more. A test that fails twice fails.
ctest --test-dir "$OUT/build" --output-on-failure --parallel 4 --repeat until-pass:2

# --- full runs ------------------------------------------------------------------------------------

sample="$ROOT/examples/sample"
[ -d "$sample" ] || { echo "examples/sample is missing" >&2; exit 1; }
exe="$OUT/dist/tender-bundle.exe"
tests_exe="$OUT/build/tests/tender_bundle_tests.exe"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Blanks, "&", "%", "!", "^", parentheses and non-ASCII letters: the interpreter would split or
# expand such a path; the tool must pass it on whole.
name='Tender & calc 100%done !x^ (Zoë 漢字)'
folder="$work/$name"
mkdir -p "$folder"
cp "$sample"/*.pdf "$folder/"
win_folder="$(wine_ winepath -w "$folder" 2>/dev/null | tr -d '\r')"

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
    local what="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok: $what"
    else
        failed=$((failed + 1))
        echo "FAILED: $what" >&2
    fi
}

# The default application for PDF files is the test executable's recorder, so a run shows which
# path it asked the shell to open. Wine does not merge HKCU\Software\Classes into
# HKEY_CLASSES_ROOT, so the association goes there (in this test-only prefix).
tests_win="$(wine_ winepath -w "$tests_exe" 2>/dev/null | tr -d '\r')"
wine_ reg add 'HKCR\.pdf' /ve /d TenderBundle.TestViewer /f >/dev/null
wine_ reg add 'HKCR\TenderBundle.TestViewer\shell\open\command' /ve \
    /d "\"$tests_win\" \"%1\"" /f >/dev/null
restore_pdf_association() {
    wine_ reg add 'HKCR\.pdf' /ve /d pdffile /f >/dev/null 2>&1 || true
    wine_ reg delete 'HKCR\TenderBundle.TestViewer' /f >/dev/null 2>&1 || true
    wine_ reg delete 'HKCU\Environment' /v ORVANTE_AUTHOR /f >/dev/null 2>&1 || true
    wineserver -w
}
trap 'restore_pdf_association; remove_share_and_drive; rm -rf "$work"' EXIT
remove_share_and_drive() { :; }

# Runs the tool on the folder; output in $work/LABEL.*. Wine rebuilds the environment of a program
# started from Linux out of HKCU\Environment, so the tool is started through the test executable's
# launcher, which sets (NAME=VALUE) or removes (NAME) one variable first.
run_tool() {  # run_tool LABEL ASSIGNMENT
    local label="$1" assignment="$2"
    local record="$work/$label.opened"
    rm -f "$record"
    set +e
    TB_PROBE_EXEC="$assignment" \
        TB_PROBE_RECORD="$(wine_ winepath -w "$record" 2>/dev/null | tr -d '\r')" \
        wine "$tests_exe" "$(wine_ winepath -w "$exe" 2>/dev/null | tr -d '\r')" "$win_folder" \
        </dev/null >"$work/$label.out" 2>"$work/$label.err"
    echo $? >"$work/$label.status"
    set -e
    wineserver -w
}

bundle="$folder/Bundle/$name.pdf"
expected_line="Wrote: $win_folder\\Bundle\\$name.pdf"

qpdf_check() { qpdf --check "$1" >/dev/null 2>&1; }

check_run() {  # check_run LABEL EXPECTED_AUTHOR
    local label="$1" author="$2"
    check "$label: exit status 0" test "$(cat "$work/$label.status")" = 0
    check "$label: prints the bundle path" \
        test "$(tr -d '\r' <"$work/$label.out")" = "$expected_line"
    check "$label: bundle file written" test -s "$bundle"
    check "$label: bundle passes qpdf --check" qpdf_check "$bundle"
    pdftotext -layout "$bundle" "$work/$label.txt" 2>/dev/null || true
    check "$label: index heading" grep -q "INDEX TO TENDER BUNDLE" "$work/$label.txt"
    check "$label: author is '$author'" grep -qF "Tendered by: $author" "$work/$label.txt"
    check "$label: work files deleted" test -z "$(cd "$folder/Bundle" &&
        ls merged_output.pdf merged_numbered.pdf merged_output_small.pdf INDEXY.pdf 2>/dev/null)"
    # The recorder gets the path exactly as printed; past MAX_PATH, a shorter form of it.
    if [ "${#expected_line}" -lt $((260 + 7)) ]; then
        check "$label: bundle opened with the default application" \
            test "$(cat "$work/$label.opened" 2>/dev/null)" = "${expected_line#Wrote: }"
    else
        opened="$(cat "$work/$label.opened" 2>/dev/null)"
        check "$label: the default application gets a path under MAX_PATH (${#opened})" \
            test -n "$opened" -a "${#opened}" -lt 260
        check "$label: that path is the bundle's" \
            test "$(wine_ winepath -u "$opened" 2>/dev/null)" -ef "$bundle"
    fi
    [ -s "$work/$label.err" ] && sed "s/^/  $label stderr: /" "$work/$label.err"
    return 0
}

echo "== full run, author from the registry (REG_EXPAND_SZ, taken unexpanded)"
wine_ reg add 'HKCU\Environment' /v ORVANTE_AUTHOR /t REG_EXPAND_SZ \
    /d 'Zoë Registry %USERNAME%' /f >/dev/null
wineserver -w
run_tool registry ORVANTE_AUTHOR
check_run registry 'Zoë Registry %USERNAME%'

echo "== full run, author from the registry (REG_SZ), variable set but empty, over the last bundle"
wine_ reg add 'HKCU\Environment' /v ORVANTE_AUTHOR /t REG_SZ /d 'Ådne Øvergård & Co' /f >/dev/null
wineserver -w
run_tool registry_sz ORVANTE_AUTHOR=
check_run registry_sz 'Ådne Øvergård & Co'

echo "== full run, the environment variable wins over the registry"
run_tool environment 'ORVANTE_AUTHOR=Env Äuthor'
check_run environment 'Env Äuthor'

echo "== full run, neither variable nor setting: the login name"
wine_ reg delete 'HKCU\Environment' /v ORVANTE_AUTHOR /f >/dev/null
wineserver -w
run_tool login ORVANTE_AUTHOR
check_run login "$(id -un)"

# A console shows what the program wrote as UTF-16 whatever its code page; bytes would come out in
# the code page's letters. Wine gives a program a console when it runs in a terminal: script(1)
# makes one, wide enough for the line, and Wine shows the console's text on it in UTF-8.
echo "== full run in a terminal: the console shows the Wrote line as written"
set +e
TB_EXE="$exe" TB_FOLDER="$win_folder" \
    TB_PROBE_RECORD="$(wine_ winepath -w "$work/console.opened" 2>/dev/null | tr -d '\r')" \
    LC_ALL=C.UTF-8 SHELL=/bin/sh \
    script -qec 'stty cols 500 rows 50; wine "$TB_EXE" "$TB_FOLDER"' /dev/null \
    </dev/null >"$work/console.raw" 2>&1
echo $? >"$work/console.status"
set -e
wineserver -w
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console.raw" | tr -d '\r' >"$work/console.txt"
check "console: exit status 0" test "$(cat "$work/console.status")" = 0
check "console: the line reads as written" grep -qxF "$expected_line" "$work/console.txt"
check "console: bundle opened with the default application" \
    test "$(cat "$work/console.opened" 2>/dev/null)" = "${expected_line#Wrote: }"

echo "== console test of the GoogleTest suite, in a terminal"
# ctest runs the suite with its output in pipes, where that test is skipped.
set +e
TB_TESTS="$tests_exe" LC_ALL=C.UTF-8 SHELL=/bin/sh \
    script -qec 'stty cols 500 rows 50
        wine "$TB_TESTS" --gtest_color=no "--gtest_filter=StandardOutput.Console*"' /dev/null \
    </dev/null >"$work/console_test.raw" 2>&1
echo $? >"$work/console_test.status"
set -e
wineserver -w
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console_test.raw" | tr -d '\r' >"$work/console_test.txt"
check "console test: exit status 0" test "$(cat "$work/console_test.status")" = 0
# A skipped test is reported as SKIPPED, not OK.
check "console test: passed, not skipped" \
    grep -aq '\[ *OK *\] *StandardOutput.ConsoleShowsTheLineAsWritten' "$work/console_test.txt"

# In a terminal Wine gives the tool a console of its own, as Explorer does: there a message waits
# for a key press. The key comes some seconds late, so an exit that did not wait shows as too fast.
key_delay=10  # seconds: well past the time Wine takes to start the tool and print its message
console_message() {  # console_message LABEL COMMAND: runs COMMAND in a terminal, a key pressed late
    local label="$1" command="$2" began
    began="$(date +%s)"
    # The pipe into script lasts until the key is sent, so the terminal's shell takes the times.
    set +e
    (sleep "$key_delay"; printf 'x') |
        TB_EXE="$exe" TB_MISSING="$win_folder\\missing" TB_RESULT="$work/$label" LC_ALL=C.UTF-8 \
        SHELL=/bin/sh timeout 120 script -qec \
        "stty cols 500 rows 50; $command
         echo \$? >\"\$TB_RESULT.status\"; date +%s >\"\$TB_RESULT.end\"" \
        /dev/null >"$work/$label.raw" 2>&1
    set -e
    echo $(($(cat "$work/$label.end" 2>/dev/null || echo 0) - began)) >"$work/$label.seconds"
    wineserver -w
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/$label.raw" | tr -d '\r' >"$work/$label.txt"
}
prompt="Press any key to close this window."
echo "== a message in a console of the tool's own waits for a key press"
console_message own_console 'wine "$TB_EXE" "$TB_MISSING"'
check "own console: exit status 1" test "$(cat "$work/own_console.status")" = 1
check "own console: the message as written" \
    grep -qxF "Not a folder: $win_folder\\missing" "$work/own_console.txt"
check "own console: the prompt" grep -qxF "$prompt" "$work/own_console.txt"
check "own console: waited for the key" test "$(cat "$work/own_console.seconds")" -ge "$key_delay"
echo "== a message in a console shared with the command interpreter does not wait"
console_message shared_console 'wine cmd /d /c "$TB_EXE" "$TB_MISSING"'
check "shared console: exit status 1" test "$(cat "$work/shared_console.status")" = 1
check "shared console: the message" \
    grep -qxF "Not a folder: $win_folder\\missing" "$work/shared_console.txt"
check "shared console: no prompt" test -z "$(grep -xF "$prompt" "$work/shared_console.txt")"
check "shared console: did not wait" test "$(cat "$work/shared_console.seconds")" -lt "$key_delay"
echo "== a message in a console of the tool's own, input redirected, does not wait"
console_message redirected_console 'wine "$TB_EXE" "$TB_MISSING" </dev/null'
check "redirected input: exit status 1" test "$(cat "$work/redirected_console.status")" = 1
check "redirected input: no prompt" \
    test -z "$(grep -xF "$prompt" "$work/redirected_console.txt")"
check "redirected input: did not wait" \
    test "$(cat "$work/redirected_console.seconds")" -lt "$key_delay"

# --- desktop runs: two at once, a bundle held open, names ending in dots, a locked input ---------

winpath_w() { wine_ winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# Every run that may open its bundle records what it opened (the viewer is the test executable,
# which would otherwise run the whole suite).
viewer_record="$(winpath_w "$work/viewer.opened")"
sample_count="$(ls "$sample"/*.pdf | wc -l)"
covers_in() { pdftotext "$1" - 2>/dev/null | grep -c 'ANNEXURE COVER SHEET'; }
only_the_bundle() { test "$(ls -A "$folder/Bundle")" = "$name.pdf"; }

echo "== two runs at once on one folder: each makes the bundle or says another run is at work"
busy="Another run is making the bundle of this folder: $win_folder"
refused=0
for round in 1 2 3 4; do
    set +e
    TB_PROBE_RECORD="$viewer_record" wine "$exe" "$win_folder" </dev/null \
        >"$work/two1.out" 2>"$work/two1.err" &
    first=$!
    TB_PROBE_RECORD="$viewer_record" wine "$exe" "$win_folder" </dev/null \
        >"$work/two2.out" 2>"$work/two2.err" &
    second=$!
    wait $first
    echo $? >"$work/two1.status"
    wait $second
    echo $? >"$work/two2.status"
    set -e
    wineserver -w
    for run in two1 two2; do
        status="$(cat "$work/$run.status")"
        if [ "$status" = 0 ]; then
            check "round $round, $run: prints the bundle path" \
                test "$(tr -d '\r' <"$work/$run.out")" = "$expected_line"
        else
            refused=$((refused + 1))
            check "round $round, $run: status 1 with the message" \
                test "$status" = 1 -a "$(head -n 1 "$work/$run.err" | tr -d '\r')" = "$busy"
        fi
        check "round $round, $run: no error report" test -z "$(grep -F 'Error:' "$work/$run.err")"
    done
    check "round $round: the bundle holds every document" \
        test "$(covers_in "$bundle")" = "$sample_count"
    check "round $round: nothing left but the bundle" only_the_bundle
done
check "two runs at once: the runs overlapped ($refused refused)" test "$refused" -gt 0

# A program that holds the bundle open as a viewer does, for some seconds.
hold_bundle() {  # hold_bundle SECONDS [alone]: the holder's pid in $holder
    rm -f "$work/held.record"
    # An empty variable counts as not set.
    TB_PROBE_HOLD="$(winpath_w "$2")" TB_PROBE_HOLD_SECONDS="$1" TB_PROBE_HOLD_ALONE="${3:-}" \
        TB_PROBE_RECORD="$(winpath_w "$work/held.record")" wine "$tests_exe" </dev/null \
        >/dev/null 2>&1 &
    holder=$!
    for _ in $(seq 1 300); do
        [ -s "$work/held.record" ] && return 0
        sleep 0.1
    done
    return 1
}

echo "== the old bundle held open by a viewer, started from a prompt: status 2, nothing lost"
cp "$bundle" "$work/bundle.before"
check "held: the holder has the bundle" hold_bundle 30 "$bundle"
began="$(date +%s)"
set +e
TB_PROBE_RECORD="$viewer_record" wine "$exe" "$win_folder" </dev/null \
    >"$work/held.out" 2>"$work/held.err"
status=$?
set -e
took=$(($(date +%s) - began))
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
wineserver -w
check "held: status 2" test "$status" = 2
check "held: the report names the bundle and what to do" test \
    "$(tr -d '\r' <"$work/held.err")" = "Error: the new bundle could not take the place of \"$win_folder\\Bundle\\$name.pdf\": another program has that file open (a PDF viewer, perhaps); close it there, then run again"
check "held: tried again for a few seconds first ($took s)" test "$took" -ge 5
check "held: the old bundle is untouched" cmp -s "$bundle" "$work/bundle.before"
check "held: nothing left but the bundle" only_the_bundle

echo "== the old bundle held open, in a window of the tool's own: closed, then tried again"
# A document more, so that the new bundle shows.
cp "$sample/$(ls "$sample" | head -n 1)" "$folder/zz added.pdf"
check "window: the holder has the bundle" hold_bundle 20 "$bundle"
set +e
(sleep 40; printf 'r') |
    TB_EXE="$exe" TB_FOLDER="$win_folder" TB_PROBE_RECORD="$viewer_record" \
    TB_RESULT="$work/window" LC_ALL=C.UTF-8 SHELL=/bin/sh timeout 150 script -qec \
    'stty cols 500 rows 50; wine "$TB_EXE" "$TB_FOLDER"; echo $? >"$TB_RESULT.status"' \
    /dev/null >"$work/window.raw" 2>&1
set -e
wait "$holder" 2>/dev/null || true
wineserver -w
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/window.raw" | tr -d '\r' >"$work/window.txt"
check "window: exit status 0 after trying again" test "$(cat "$work/window.status")" = 0
check "window: the report" grep -qF "Error: the new bundle could not take the place of" \
    "$work/window.txt"
check "window: the offer" \
    grep -qxF "Press R to try again once it is closed, or any other key to close this window." \
    "$work/window.txt"
check "window: the Wrote line" grep -qxF "$expected_line" "$work/window.txt"
check "window: the new bundle holds the added document" \
    test "$(covers_in "$bundle")" = "$((sample_count + 1))"
check "window: nothing left but the bundle" only_the_bundle
rm -f "$folder/zz added.pdf"

echo "== an input another program has locked"
locked="$(ls "$folder"/*.pdf | head -n 1)"
check "locked input: the holder has it" hold_bundle 30 "$locked" alone
set +e
wine "$exe" "$win_folder" </dev/null >"$work/locked.out" 2>"$work/locked.err"
status=$?
set -e
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
wineserver -w
check "locked input: status 1" test "$status" = 1
check "locked input: the file and the reason" test "$(tr -d '\r' <"$work/locked.err")" = \
    "Could not read PDF: $win_folder\\$(basename "$locked")
another program has the file open and lets no one else read it; close it there, or wait until that program has finished with it, then run again"

echo "== a folder whose name ends in a dot and a space, beside one without them"
dotted="$work/Case. "
mkdir -p "$dotted" "$work/Case"
cp "$sample"/*.pdf "$dotted/"
cp "$locked" "$work/Case/sibling.pdf"
win_dotted="$(winpath_w "$work")\\Case. "
for form in "" '\.'; do
    set +e
    TB_PROBE_RECORD="$viewer_record" wine "$exe" "$win_dotted$form" </dev/null \
        >"$work/dotted.out" 2>"$work/dotted.err"
    status=$?
    set -e
    wineserver -w
    check "dotted '$form': exit status 0" test "$status" = 0
    check "dotted '$form': prints its own bundle" \
        test "$(tr -d '\r' <"$work/dotted.out")" = "Wrote: $win_dotted\\Bundle\\Case. .pdf"
    check "dotted '$form': the bundle holds its documents" \
        test "$(covers_in "$dotted/Bundle/Case. .pdf")" = "$sample_count"
    check "dotted '$form': the sibling is untouched" test ! -e "$work/Case/Bundle"
done

echo "== full run in a folder whose path is longer than MAX_PATH (260)"
saved=("$name" "$folder" "$win_folder" "$bundle" "$expected_line")
name='Deep Tender'
folder="$work"
# winepath stops at MAX_PATH, so the Windows form is put together here.
win_folder="$(wine_ winepath -w "$work" 2>/dev/null | tr -d '\r')"
for part in first second third fourth fifth; do
    folder="$folder/$part level of a deep folder tree kept in the cloud, say"
    win_folder="$win_folder\\$part level of a deep folder tree kept in the cloud, say"
done
folder="$folder/$name"
win_folder="$win_folder\\$name"
mkdir -p "$folder"
cp "$sample"/*.pdf "$folder/"
bundle="$folder/Bundle/$name.pdf"
expected_line="Wrote: $win_folder\\Bundle\\$name.pdf"
check "long path: the folder's path is ${#win_folder} characters" test "${#win_folder}" -gt 300
run_tool long_path 'ORVANTE_AUTHOR=Env Äuthor'
check_run long_path 'Env Äuthor'
check "long path: every sample document in the bundle" \
    test "$(pdftotext "$bundle" - 2>/dev/null | grep -o 'ANNEXURE COVER SHEET' | wc -l)" \
    = "$(ls "$sample"/*.pdf | wc -l)"
name="${saved[0]}" folder="${saved[1]}" win_folder="${saved[2]}" bundle="${saved[3]}"
expected_line="${saved[4]}"

echo "== full run on documents named in many scripts: every name prints and extracts as written"
saved=("$name" "$folder" "$win_folder" "$bundle" "$expected_line")
name='Łódź v Öztürk'
folder="$work/$name"
mkdir -p "$folder"
titles=('Łukasz Kowalski affidavit' 'Договор поставки' 'Σύμβαση μίσθωσης' '契約書の写し'
    '임대 계약서' 'Fee ≥ €5 ™ •' 'عقد إيجار' 'हिन्दी अनुबंध')
sources=("$sample"/*.pdf)
for i in "${!titles[@]}"; do
    cp "${sources[$((i % ${#sources[@]}))]}" "$folder/2024-0$((i + 1))-05 ${titles[$i]}.pdf"
done
win_folder="$(wine_ winepath -w "$folder" 2>/dev/null | tr -d '\r')"
bundle="$folder/Bundle/$name.pdf"
expected_line="Wrote: $win_folder\\Bundle\\$name.pdf"
run_tool scripts 'ORVANTE_AUTHOR=Łukasz Nowak'
check_run scripts 'Łukasz Nowak'
pdftotext -bbox-layout "$bundle" "$work/scripts.html" 2>/dev/null || true
# A line's words, joined again, as they stand in the index and on the cover sheets.
sed -n 's/.*<word[^>]*>\([^<]*\)<\/word>.*/\1/p; /<\/line>/s/.*/--/p' "$work/scripts.html" |
    awk '$0 == "--" { if (line != "") print line; line = ""; next }
         { line = (line == "" ? $0 : line " " $0) }' >"$work/scripts.lines"
for title in "${titles[@]}"; do
    check "scripts: index row and cover sheet show '$title'" \
        test "$(grep -cxF "$title" "$work/scripts.lines")" -ge 2
done
check "scripts: no question marks" test -z "$(grep -F '?' "$work/scripts.lines")"
check "scripts: the fonts are embedded subsets" \
    test "$(pdffonts "$bundle" | grep -cE '^[A-Z]{6}\+(DejaVuSans|DroidSansFallback) +CID TrueType +Identity-H +yes +yes +yes')" -ge 2
name="${saved[0]}" folder="${saved[1]}" win_folder="${saved[2]}" bundle="${saved[3]}"
expected_line="${saved[4]}"

# --- a network share and a mapped drive ----------------------------------------------------------

# Wine takes \\server\share for the folder dosdevices/unc/server/share of its prefix, and a drive
# letter for the link dosdevices/x:, so both can be made to lead to the test's folder.
unc_server="$WINEPREFIX/dosdevices/unc/tb-script-server"
mkdir -p "$unc_server"
ln -sfn "$work" "$unc_server/cases"
remove_share_and_drive() {
    rm -f "$unc_server/cases" "$WINEPREFIX/dosdevices/t:"
    rmdir "$unc_server" 2>/dev/null || true
}
saved=("$win_folder" "$expected_line")

echo "== full run in a folder on a network share"
win_folder="\\\\tb-script-server\\cases\\$name"
expected_line="Wrote: $win_folder\\Bundle\\$name.pdf"
run_tool share 'ORVANTE_AUTHOR=Env Äuthor'
check_run share 'Env Äuthor'

echo "== full run in a folder on a mapped drive: the letter stays"
# Made only now: Wine names a folder after the first drive that leads to it.
ln -sfn "$folder" "$WINEPREFIX/dosdevices/t:"
win_folder="T:\\"
expected_line="Wrote: T:\\Bundle\\.pdf"
saved_bundle="$bundle"
bundle="$folder/Bundle/.pdf"
run_tool mapped_root 'ORVANTE_AUTHOR=Env Äuthor'
check_run mapped_root 'Env Äuthor'
rm -f "$bundle" "$WINEPREFIX/dosdevices/t:"
bundle="$saved_bundle"
win_folder="${saved[0]}" expected_line="${saved[1]}"

# --- the installer --------------------------------------------------------------------------------

msi="$OUT/dist/tender-bundle.msi"
win_msi="$(wine_ winepath -w "$msi" 2>/dev/null | tr -d '\r')"
version="$(cat "$OUT/build/version.txt")"
local_appdata="$(wine_ cmd /c echo '%LOCALAPPDATA%' 2>/dev/null | tr -d '\r')"
install_dir="$(wine_ winepath -u "$local_appdata\\Programs\\Tender Bundle" 2>/dev/null)"
installed_exe="$local_appdata\\Programs\\Tender Bundle\\tender-bundle.exe"
menu_key='HKCU\Software\Classes\Directory\shell\TenderBundle'
background_key='HKCU\Software\Classes\Directory\Background\shell\TenderBundle'

reg_default() {  # reg_default KEY: the key's default value, or nothing
    wine_ reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *([^)]*) *REG_SZ *//p'
}
# The entries of "Apps / Programs and Features" (the Uninstall keys) named Tender Bundle, one line
# each: "version publisher". Wine keeps them in system.reg, written out once the server has ended.
listed_products() {
    wineserver -w
    awk '/^\[/ { uninstall = ($0 ~ /CurrentVersion\\\\Uninstall\\\\/); name = ""; v = ""; p = "" }
         uninstall && /^"DisplayName"=/ { name = $0 }
         uninstall && /^"DisplayVersion"=/ { v = $0 }
         uninstall && /^"Publisher"=/ { p = $0 }
         uninstall && /^$/ && name == "\"DisplayName\"=\"Tender Bundle\"" {
             sub(/^[^=]*="/, "", v); sub(/"$/, "", v); sub(/^[^=]*="/, "", p); sub(/"$/, "", p)
             print v, p; name = "" }' \
        "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg"
}
# Files and registry keys of the product left in the prefix (the test's own viewer aside).
leftovers() {
    wineserver -w
    find "$WINEPREFIX/drive_c" -iname '*tender*bundle*' -o -iname '*TenderBundleIcon*'
    grep -F -e 'shell\\TenderBundle' -e 'Software\\Orvante' "$WINEPREFIX/user.reg" || true
}

echo "== the installer: it holds the program, its licence and the notices of what is built in"
rm -rf "$work/msi-files"
msiextract -C "$work/msi-files" "$msi" >/dev/null
check "installer: the executable" cmp -s "$work/msi-files/Programs/Tender Bundle/tender-bundle.exe" "$exe"
check "installer: LICENSE.txt, the licence" \
    cmp -s "$work/msi-files/Programs/Tender Bundle/LICENSE.txt" "$ROOT/LICENSE"
check "installer: THIRD-PARTY-NOTICES.txt" \
    cmp -s "$work/msi-files/Programs/Tender Bundle/THIRD-PARTY-NOTICES.txt" \
    "$ROOT/THIRD-PARTY-NOTICES.txt"
check "installer: its file table lists the three files" \
    test "$(msiinfo export "$msi" File | cut -f 3 | tail -n +4 | sort | tr '\n' ' ')" = \
    "LICENSE.txt THIRD-PARTY-NOTICES.txt tender-bundle.exe "

echo "== the installer: a silent install for the current user"
set +e
wine_ msiexec /i "$win_msi" /qn >"$work/install.out" 2>&1
status=$?
set -e
check "install: exit status 0" test "$status" = 0
check "install: the executable in %LOCALAPPDATA%\\Programs\\Tender Bundle" \
    cmp -s "$install_dir/tender-bundle.exe" "$exe"
check "install: the notices beside the executable" \
    cmp -s "$install_dir/THIRD-PARTY-NOTICES.txt" "$ROOT/THIRD-PARTY-NOTICES.txt"
check "install: the licence beside the executable" cmp -s "$install_dir/LICENSE.txt" "$ROOT/LICENSE"
check "install: listed with its version and publisher" \
    test "$(listed_products)" = "$version Orvante"
check "install: folder menu entry" test "$(reg_default "$menu_key")" = "Make tender bundle"
check "install: folder menu command" \
    test "$(reg_default "$menu_key\\command")" = "\"$installed_exe\" \"%1\""
check "install: folder background menu entry" \
    test "$(reg_default "$background_key")" = "Make tender bundle"
check "install: folder background menu command" \
    test "$(reg_default "$background_key\\command")" = "\"$installed_exe\" \"%V\\.\""

# The probe puts the folder into the installed command as Explorer does and starts it as it stands.
run_menu_command() {  # run_menu_command LABEL KEY
    local label="$1" key="$2"
    rm -f "$work/$label.opened"
    set +e
    TB_PROBE_SHELL_COMMAND="${key#HKCU\\Software\\Classes\\}\\command" \
        TB_PROBE_RECORD="$(wine_ winepath -w "$work/$label.opened" 2>/dev/null | tr -d '\r')" \
        env -u ORVANTE_AUTHOR wine "$tests_exe" "$win_folder" \
        </dev/null >"$work/$label.out" 2>"$work/$label.err"
    echo $? >"$work/$label.status"
    set -e
    wineserver -w
}
echo "== the installed menu command on a folder named '$name'"
run_menu_command menu_folder "$menu_key"
check_run menu_folder "$(id -un)"
echo "== the installed menu command on the background of that folder"
run_menu_command menu_background "$background_key"
check_run menu_background "$(id -un)"

echo "== the installer: a newer version replaces the installed one"
newer_version="${version%.*}.$((${version##*.} + 1))"
cp -r "$OUT/installer" "$work/newer"
(cd "$work/newer" && wixl -a x64 -D Version="$newer_version" -o newer.msi tender-bundle.wxs) \
    >"$work/newer.log" 2>&1
set +e
wine_ msiexec /i "$(wine_ winepath -w "$work/newer/newer.msi" 2>/dev/null | tr -d '\r')" /qn \
    >"$work/upgrade.out" 2>&1
status=$?
set -e
check "upgrade: exit status 0" test "$status" = 0
check "upgrade: one entry, the newer version" test "$(listed_products)" = "$newer_version Orvante"
check "upgrade: the executable is in place" cmp -s "$install_dir/tender-bundle.exe" "$exe"
check "upgrade: the menu command is in place" \
    test "$(reg_default "$menu_key\\command")" = "\"$installed_exe\" \"%1\""

echo "== the installer: uninstalling removes every file and key"
set +e
wine_ msiexec /x "$(wine_ winepath -w "$work/newer/newer.msi" 2>/dev/null | tr -d '\r')" /qn \
    >"$work/uninstall.out" 2>&1
status=$?
set -e
check "uninstall: exit status 0" test "$status" = 0
check "uninstall: no longer listed" test -z "$(listed_products)"
check "uninstall: the install folder is gone" test ! -e "$install_dir"
check "uninstall: no file or key left" test -z "$(leftovers)"
leftovers | sed 's/^/  left: /'

echo "== full run with no application for PDF files: nothing is opened, status still 0"
wine_ reg delete 'HKCR\.pdf' /f >/dev/null 2>&1 || true
wineserver -w
run_tool no_viewer 'ORVANTE_AUTHOR=Env Äuthor'
check "no_viewer: exit status 0" test "$(cat "$work/no_viewer.status")" = 0
check "no_viewer: prints the bundle path" \
    test "$(tr -d '\r' <"$work/no_viewer.out")" = "$expected_line"
# The folder name holds "%", so the interpreter is not asked either.
check "no_viewer: nothing opened" test ! -e "$work/no_viewer.opened"

echo "== a path that is not a folder"
set +e
wine "$exe" "$win_folder\\missing" </dev/null >"$work/missing.out" 2>"$work/missing.err"
status=$?
set -e
check "missing folder: exit status 1" test "$status" = 1
check "missing folder: message" \
    test "$(tr -d '\r' <"$work/missing.err")" = "Not a folder: $win_folder\\missing"

echo "full runs: $passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then
    trap 'restore_pdf_association; remove_share_and_drive' EXIT
    echo "outputs kept in $work" >&2
    exit 1
fi
