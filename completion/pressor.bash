# bash completion for pressor: commands, their options, the method names and
# code pages, and files where a file is wanted.

_pressor() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  }

  local commands="list l payload extract x test t scan encode decode create c sfx add delete mount umount"
  local global="-h --help --version -q --quiet -v --verbose"
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done

  case $prev in
    -m | --method)
      case $command in
        encode | decode) COMPREPLY=($(compgen -W "RLE LZH LH5" -- "$cur")) ;;
        *) COMPREPLY=($(compgen -W "NON RLE LZH LH5" -- "$cur")) ;;
      esac
      return ;;
    --name-encoding)
      COMPREPLY=($(compgen -W "cp437 cp850 cp852 cp866 cp1252" -- "$cur"))
      return ;;
    -C | --directory | --extract)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    -k | --key | -j | --jobs | -s | --size | --max-size | --max-total | --cache-size)
      return ;;
    --stub)
      COMPREPLY=($(compgen -W "window terminal" -- "$cur") $(compgen -f -- "$cur"))
      return ;;
    -o | --output | --texts)
      if [[ $command == mount ]]; then
        COMPREPLY=($(compgen -W "allow_other allow_root default_permissions" -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      return ;;
  esac

  local options
  case $command in
    "") COMPREPLY=($(compgen -W "$commands $global" -- "$cur")); return ;;
    list | l) options="--name-encoding --json --utc" ;;
    payload) options="--json" ;;
    extract | x) options="-C --directory -O --to-stdout -k --key --name-encoding --absolute-names --overwrite --keep-broken -j --jobs --max-size --max-total --utc" ;;
    test | t) options="-k --key --name-encoding -j --jobs --json --max-size --max-total --utc" ;;
    scan) options="--json --extract -k --key --name-encoding --max-size --max-total --utc" ;;
    encode) options="-m --method -k --key" ;;
    decode) options="-m --method -s --size -k --key" ;;
    create | c) options="-m --method -k --key -C --directory -j --jobs --name-encoding --utc" ;;
    mount) options="-f --foreground -k --key --name-encoding --utc -o --cache-size" ;;
    umount)
      # The folders pressor has mounted.
      COMPREPLY=($(compgen -W "$(awk '$3 == "fuse.pressor" { print $2 }' /proc/mounts 2>/dev/null)" -- "$cur"))
      [[ ${#COMPREPLY[@]} -gt 0 ]] || COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    sfx) options="-o --output --stub --texts --force -m --method -k --key -C --directory -j --jobs --name-encoding --utc" ;;
    add) options="-n --dry-run --force -m --method -k --key -C --directory -j --jobs --name-encoding --utc --exclude -T --files-from --null --no-follow" ;;
    delete) options="-n --dry-run --force --name-encoding" ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "-h --help $options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
} && complete -o filenames -F _pressor pressor
