#!/usr/bin/env bash
# Lays out the runtime folder: a link to the program, a copy of the build's
# data tree (the shipped files with the generated ones) and the folders the
# game writes into. Everything the game writes (settings, replays,
# screenshots, data/stats.dat, updates, the files of scripts) lands in the
# runtime folder; nothing is written into the source tree, since no link
# leads there but the program's. Running it again brings the copy up to date
# with newer files of the build and keeps the rest.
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
cp -R -L -u "$build/data/." data/
ln -sfn "$build/zylomach" zylomach
mkdir -p replay autosave screenshots raytrace custom
