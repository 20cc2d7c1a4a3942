#!/usr/bin/env bash
# Writes COUNT seeded catalogues full of ordinary mistakes, one folder each
# under OUT (OUT/1/messages.gls, ...), for the comparison of the check with
# the compile: numbers that jump, fall, repeat or cannot be read, texts
# without quotes or with one too many, text after the closing quote, pieces
# and forgotten end markers, lines past column 132, comments, misspelt
# keywords, tabs, keys that are none, Ctrl-Z and an unterminated last line.
#   gen_defects.sh OUT COUNT [FIRST_SEED]
set -euo pipefail
out=$1 count=$2 first=${3:-1}

words=(matrix order pivot zero norm step value given must be the of is and not while)
long=$(printf 'x%.0s' {1..140})

text() {  # a short text of words, with a key now and then
  local n=$((RANDOM % 6 + 1)) t=""
  for ((k = 0; k < n; k++)); do t+="${words[RANDOM % ${#words[@]}]} "; done
  case $((RANDOM % 8)) in
    0) t+="%(I1) " ;; 1) t+="%(R1) %(D2) " ;; 2) t+="%(I0) " ;; 3) t+="%I3 " ;;
  esac
  printf '%s' "${t% }"
}

# A third of the catalogues are written with care: mistakes are rare, so
# that some pass the check and must then compile cleanly.
spread=1

number_line() {  # the number line of message $1
  case $((RANDOM % (20 * spread))) in
    0) printf 'message_number = %d\n' $(($1 + 2)) ;;
    1) printf 'message_number = %d\n' $(($1 > 1 ? $1 - 1 : 1)) ;;
    2) printf 'message_number = x%d\n' "$1" ;;
    3) printf 'message_number =\n' ;;
    4) printf '\tmessage_number = %d\n' "$1" ;;
    5) printf 'MESSAGE_NUMBER = %d\n' "$1" ;;
    *) printf 'message_number = %d\n' "$1" ;;
  esac
}

text_lines() {
  case $((RANDOM % (24 * spread))) in
    0) printf "message = '%s\n" "$(text)" ;;
    1) printf "message = '%s' junk\n" "$(text)" ;;
    2) printf "message = %s\n" "$(text)" ;;
    3) printf "message = '%s%s'\n" "$(text)" "$long" ;;
    4) printf "message = '%s '//&\n          '%s'\n" "$(text)" "$(text)" ;;
    5) printf "message = '%s'\n          '%s'\n" "$(text)" "$(text)" ;;
    6) printf "message = '%s a/b c/d & e'\n" "$(text)" ;;
    7) printf "message = '%s''s %s'\n" "$(text)" "$(text)" ;;
    8) printf "message = '%s'\nmessage = '%s'\n" "$(text)" "$(text)" ;;
    9) printf "mesage = '%s'\n" "$(text)" ;;
    10) printf "message = '%s%s'//&\n   '%s'\n" "$(text)" "$long" "$(text)" ;;
    11) printf "message = '%%(I1)%%(I2)%%(I3)%%(I4)%%(I5)%%(I6)%%(I7)%%(I8)%%(I9)%%(I1)'\n" ;;
    12) printf "message = ''\n" ;;
    13) printf "message = '%s //&\n   '%s'\n" "$(text)" "$(text)" ;;
    *) printf "message = '%s'\n" "$(text)" ;;
  esac
}

extra_line() {
  case $((RANDOM % (30 * spread))) in
    0) printf '# %s\n' "$(text)" ;;
    1) printf '\n' ;;
    2) printf '\t\n' ;;
    3) printf "   '%s'\n" "$(text)" ;;
  esac
}

for ((seed = first; seed < first + count; seed++)); do
  RANDOM=$seed
  spread=$((seed % 3 == 0 ? 8 : 1))
  dir=$out/$seed
  mkdir -p "$dir"
  {
    messages=$((RANDOM % 20 + 5))
    for ((n = 1; n <= messages; n++)); do
      number_line "$n"
      ((RANDOM % (12 * spread) == 0)) || text_lines
      extra_line
    done
    case $((RANDOM % (10 * spread))) in
      0) printf '\032\nmessage_number = %d\nmessage = %s\n' $((messages + 1)) "'late'" ;;
      1) printf 'message_number = %d' $((messages + 1)) ;;
    esac
  } >"$dir/messages.gls"
done
