# bash completion for RefTally and PartDigest                -*- shell-script -*-
# Installed under both names. Options, the folder of -C/--directory, the
# formats of --format, for --changes, --bom and PartDigest's -o/--output
# any file but those a run reads (schematics, libraries, ZT.CFG: it will not
# write over them), nothing for --sheet-step's number, and schematics (.ZT2)
# or folders for the file
# names (none after PartDigest's --all, which takes no file). Names are
# found as the programs find them: ignoring letter case, and from the
# folder that the -C options before the word lead to.

# The folder the run works in, with a "/" at its end (empty for the current
# one): the -C and --directory values before the word being completed, in
# turn, as the programs enter them.
_zt_folder() {
  local folder="" i=1 word value
  while ((i < COMP_CWORD)); do
    word=${COMP_WORDS[i]}
    value=
    case $word in
      --) break ;;
      -C | --directory)
        ((i + 1 < COMP_CWORD)) || break
        value=${COMP_WORDS[++i]}
        if [[ $value == = ]]; then  # "--directory" "=" "DIR"
          ((i + 1 < COMP_CWORD)) || break
          value=${COMP_WORDS[++i]}
        fi
        ;;
      -C?*) value=${word#-C} ;;
    esac
    if [[ -n $value ]]; then
      [[ $value == "~" || $value == "~/"* ]] && value=$HOME${value#"~"}
      [[ $value == /* ]] && folder=$value || folder+=$value
      [[ $folder == */ ]] || folder+=/
    fi
    ((i++))
  done
  printf '%s' "$folder"
}

# Adds to COMPREPLY the names that complete $2 in the folder $1, letter case
# ignored in the last part of $2: folders (with a "/"), and files that
# "$3" accepts (a function given the file's name in lower case).
_zt_names() {
  local folder=$1 cur=$2 accept=$3 dir="" prefix path name
  [[ $cur == */* ]] && dir=${cur%/*}/
  prefix=${cur##*/}
  prefix=${prefix,,}
  compopt -o filenames 2>/dev/null  # quoted as names are
  local paths=("$folder$dir"*)
  [[ $prefix == .* ]] && paths+=("$folder$dir".*)
  for path in "${paths[@]}"; do
    name=${path##*/}
    [[ -e $path || -L $path ]] || continue
    [[ $name == . || $name == .. ]] && continue
    [[ ${name,,} == "$prefix"* ]] || continue
    if [[ -d $path ]]; then
      COMPREPLY+=("$dir$name/")
    elif [[ -z $accept ]] || $accept "${name,,}"; then
      COMPREPLY+=("$dir$name")
    fi
  done
  # A folder goes on to its names: no blank after it.
  [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]] && compopt -o nospace 2>/dev/null
  return 0
}

_zt_schematic() { [[ $1 == *.zt2 ]]; }
_zt_not_read() { [[ $1 != *.zt2 && $1 != *.lib && $1 != zt.cfg ]]; }
_zt_no_file() { return 1; }

# The word being completed and the one before it, "--opt=value" taken as
# "--opt" "value"; split is true for a word after "=".
_zt_words() {
  split=false
  if declare -F _init_completion >/dev/null; then
    _init_completion -s || return 1
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--opt=value" comes as "--opt" "=" "value" where "=" breaks words.
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
      prev=${COMP_WORDS[COMP_CWORD - 2]}
      split=true
    elif [[ $cur == = ]]; then
      prev=${COMP_WORDS[COMP_CWORD - 1]}
      cur=
      split=true
    fi
  fi
}

# Options after "-" ($1: the words), else the values and names of the rest.
_zt_complete() {
  local options=$1 folder
  COMPREPLY=()
  folder=$(_zt_folder)
  case $prev in
    -C | --directory)
      _zt_names "$folder" "$cur" _zt_no_file
      return
      ;;
    --changes | --bom)
      _zt_names "$folder" "$cur" _zt_not_read
      return
      ;;
    -o | --output)
      [[ $options == *--output=* ]] && _zt_names "$folder" "$cur" _zt_not_read
      return
      ;;
    --sheet-step)
      return
      ;;
    --format)
      [[ $options == *--format=* ]] && COMPREPLY=($(compgen -W 'text json html kicad' -- "${cur,,}"))
      return
      ;;
  esac
  $split && return
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  local word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    [[ $word == --all ]] && return
  done
  _zt_names "$folder" "$cur" _zt_schematic
}

_RefTally() {
  local cur prev words cword split
  _zt_words || return
  _zt_complete '-h --help -V --version -C --directory= -n --dry-run --check --changes= --bom= --strict --sheets --sheet-step= --keep -q --quiet'
}

_PartDigest() {
  local cur prev words cword split
  _zt_words || return
  _zt_complete '-h --help -V --version -C --directory= --format= -q --quiet --all -o --output='
}

complete -F _RefTally RefTally
complete -F _PartDigest PartDigest
