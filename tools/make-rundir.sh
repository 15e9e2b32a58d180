#!/usr/bin/env bash
# Lays out the runtime folder: a link to the program, a copy of the build's
# data tree (the shipped files with the generated ones) and the folders the
# game writes into. Everything the game writes (settings, replays,
# screenshots, data/stats.dat, updates, the files of scripts) lands in the
# runtime folder; nothing is written into the source tree, since no link
# leads there but the program's. Running it again puts back every file of
# the build's data tree that differs from the build's (whatever wrote it,
# however new it is) and keeps the rest (the player's own files).
#   tools/make-rundir.sh RUNDIR BUILD    (BUILD: the build folder, relative
#                                         to the source tree or absolute)
set -eu
rundir=$1
build=$2
top=$(cd "$(dirname "$0")/.." && pwd)
case $build in
/*) ;;
*) build=$top/$build ;;
esac
mkdir -p "$rundir"
cd "$rundir"
# An earlier layout linked data to the source tree.
if [ -L data ]; then
    rm data
fi
mkdir -p data
(cd "$build/data" && find -L . -type f -print0) |
    while IFS= read -r -d '' file; do
        file=${file#./}
        if ! cmp -s "$build/data/$file" "data/$file"; then
            # A link at the name goes (the copy would write through it); a
            # folder there is the player's and stays.
            if [ -L "data/$file" ]; then
                rm -f "data/$file"
            elif [ -d "data/$file" ]; then
                echo "make-rundir: data/$file is a folder; the shipped file is not put back" >&2
                continue
            fi
            mkdir -p "data/$(dirname "$file")"
            cp -L "$build/data/$file" "data/$file"
        fi
    done
ln -sfn "$build/zylomach" zylomach
mkdir -p replay autosave screenshots raytrace custom
