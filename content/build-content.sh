#!/usr/bin/env bash
# Builds the content of the resource archives from openly licensed data in Debian
# packages (manifest.tsv): fetches each package once with apt-get download, unpacks it
# with dpkg-deb into the cache ($XDG_CACHE_HOME/orbiqua, else ~/.cache/orbiqua), runs the
# converters (orbiqua-content) and puts their files into <build>/content/Resources, which
# the build packs into "Resources.dat" beside the programs, and <build>/content/Programs,
# whose files the build copies beside the programs. Nothing is installed.
#
#   build-content.sh [--default | --full] [--build DIR] [--out DIR]
#
# --build names the build folder (default build/ or $ORBIQUA_BUILD_DIR) that holds the
# converter, --out the content folder (default <build>/content).
# Both sets have the day map and the normal map at the imagery's own 8192 x 4096 (the
# renderer's default texture shrinking loads them at 4096 x 2048); the default set has the
# other maps of the globe (night lights, water, shallows, clouds) at 4096 x 2048 and the
# Moon at 2048 x 1024, --full those at 8192 x 4096 and 4096 x 2048 and rounder packs (256
# slices instead of 128); without either, the set built last (or the default set) is kept
# up to date. A converted file is made
# again only when its inputs or the converter change; a second run changes nothing. Any
# failure stops with one line naming the package and file, and leaves the content (and so
# the archives) as they were.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORBIQUA_BUILD_DIR:-$root/build}"
set_name=""
content_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --full) set_name=full ;;
    --default) set_name=default ;;
    --build) build="$2"; shift ;;
    --out) content_dir="$2"; shift ;;
    *) echo "build-content: unknown option $1 (use --default, --full, --build DIR, --out DIR)" >&2; exit 2 ;;
  esac
  shift
done
content_dir="${content_dir:-$build/content}"
if [ -z "$set_name" ]; then
  set_name="$(cat "$content_dir/set" 2>/dev/null || echo default)"
  case "$set_name" in default|full) ;; *) set_name=default ;; esac
fi
case "$set_name" in
  default) map_width=4096 surface_width=8192 moon_width=2048 sky_width=2048 slices=128 ;;
  full) map_width=8192 surface_width=8192 moon_width=4096 sky_width=2048 slices=256 ;;
esac

cache="${XDG_CACHE_HOME:-$HOME/.cache}/orbiqua"
converter="$build/orbiqua-content"
out="$content_dir/Resources"
manifest="${ORBIQUA_CONTENT_MANIFEST:-$root/content/manifest.tsv}"

fail() { echo "build-content: $*" >&2; exit 1; }
[ -x "$converter" ] || fail "$converter is missing: build the project first (scripts/build.sh)"

# One run at a time per cache: two runs unpacking the same package into the same folder
# would pull it from under each other.
mkdir -p "$cache"
exec 9> "$cache/.lock"
flock 9

# The manifest: id -> package, version and path (a path may be a shell pattern, e.g.
# usr/share/x/*.ac, for a set of files).
declare -A pkg ver path members
packages=()
while IFS=$'\t' read -r id p v f _licence _authors _becomes; do
  case "$id" in ''|'#'*) continue ;; esac
  pkg[$id]="$p" ver[$id]="$v" path[$id]="$f"
  key="$p=$v"
  members[$key]+="./$f"$'\n'
  case " ${packages[*]-} " in *" $key "*) ;; *) packages+=("$key") ;; esac
done < "$manifest"

# Fetch each package once and unpack only the members the manifest names (some packages
# hold gigabytes of which a few files are used); a changed list unpacks the package again.
mkdir -p "$cache/debs" "$cache/pkg"
unpacked() { echo "$cache/pkg/${1}_${2//:/%3a}"; }
for key in "${packages[@]}"; do
  p="${key%%=*}" v="${key#*=}"
  dir="$(unpacked "$p" "$v")"
  list="$(sed '/^$/d' <<< "${members[$key]}" | sort -u)"
  [ -f "$dir/.unpacked" ] && [ "$(cat "$dir/.unpacked")" = "$list" ] && continue
  debs="$cache/debs/$p/${v//:/%3a}"
  mkdir -p "$debs"
  deb="$(ls "$debs"/*.deb 2>/dev/null | head -n 1 || true)"
  if [ -z "$deb" ]; then
    echo "build-content: fetching $p $v" >&2
    (cd "$debs" && apt-get download -q "$p=$v" >/dev/null 2>"$debs/download.log") ||
      fail "$p $v: cannot be downloaded ($(grep -m1 '^E:' "$debs/download.log" || echo 'apt-get download failed'))"
    deb="$(ls "$debs"/*.deb | head -n 1)"
  fi
  echo "build-content: unpacking $p $v" >&2
  rm -rf "$dir.part" && mkdir -p "$dir.part"
  mapfile -t patterns <<< "$list"
  # A member missing from the package is reported below, by name; any other failure means
  # a damaged download, which is fetched again next time.
  if ! dpkg-deb --fsys-tarfile "$deb" 2>"$dir.part.log" | tar -x -C "$dir.part" --wildcards "${patterns[@]}" 2>>"$dir.part.log" &&
     grep -v -e 'Not found in archive' -e 'Exiting with failure status' "$dir.part.log" | grep -q .; then
    rm -f "$deb" "$dir.part.log"
    fail "$p $v: $(basename "$deb") does not unpack"
  fi
  rm -f "$dir.part.log"
  echo "$list" > "$dir.part/.unpacked"
  rm -rf "$dir" && mv "$dir.part" "$dir"
done

# Every file (or pattern) of the manifest must be in its package.
src() { echo "$(unpacked "${pkg[$1]}" "${ver[$1]}")/${path[$1]}"; }
for id in "${!pkg[@]}"; do
  compgen -G "$(src "$id")" > /dev/null || fail "${pkg[$id]} ${ver[$id]}: /${path[$id]}: missing from the package"
done

# Converted files: each step's outputs live in the cache under a key made of the
# converter, the step's arguments and the contents of its input files.
built="$cache/built/$set_name"
mkdir -p "$built"
converter_sum="$(sha256sum "$converter" | cut -d' ' -f1)"
outputs=()
# step NAME OUTPUTS -- COMMAND...: runs COMMAND with $step_out as its output folder.
step() {
  local name="$1" files="$2"; shift 3
  local dir="$built/$name"
  local key
  key="$( { echo "$converter_sum $set_name $*"; for a in "$@"; do if [ "$a" != "$converter" ] && [ -f "$a" ]; then sha256sum < "$a"; fi; done; } | sha256sum | cut -d' ' -f1)"
  if [ "$(cat "$dir/.key" 2>/dev/null)" != "$key" ]; then
    echo "build-content: making $files" >&2
    rm -rf "$dir.part" && mkdir -p "$dir.part"
    step_out="$dir.part"
    "$@" || { rm -rf "$dir.part"; exit 1; }
    for f in $files; do [ -f "$dir.part/$f" ] || fail "$name: $f was not made"; done
    echo "$key" > "$dir.part/.key"
    rm -rf "$dir" && mv "$dir.part" "$dir"
  fi
  for f in $files; do outputs+=("$dir/$f"); done
}
convert() { "$converter" "$@"; }
# The converters name the files they fail on; those lie inside the unpacked packages.
cd "$cache/pkg"
rel() { local s; s="$(src "$1")"; echo "${s#"$cache/pkg/"}"; }
tiles() { for h in N S; do for i in 1 2 3 4; do rel "earth_$1_$h$i"; done; done; }

# The airplanes' target zones; their airports draw the closest views on the zoom map too.
traffic="$(rel air_traffic)"; traffic="${traffic%/\*}"
step zones "PlaneZones.txt" -- bash -c 'out="$1"; shift; exec "$0" zones "$out/PlaneZones.txt" "$@"' "$converter" "$built/zones.part" \
  "$(rel airports)" $(compgen -G "$traffic/*/*.xml" | sort)
step earth "Earth_day.dds Nightlights_01.dds Ocean_Poles_alpha.dds Ocean_depth.dds Clouds_01.dds Earth_normal.dds EarthBaseZoomMap.tga Earth.SSS Earth_coast.png Earth_coast_index.png" -- \
  bash -c 'exec "$0" earth "$@"' "$converter" "$built/earth.part" "$map_width" "$surface_width" $(tiles world) $(tiles clouds) $(tiles normal) "$(rel ocean_depth)" "$(rel coastlines)" \
  "$built/zones/PlaneZones.txt"
# The ground's tiling detail up close, by land cover, and the towns' streets for their lights.
step ground_detail "Earth_detail1.png Earth_detail2.png" -- bash -c 'exec "$0" ground-detail "$@"' "$converter" "$built/ground_detail.part" 512 \
  "$(rel terrain_desert)" "$(rel terrain_grassland)" "$(rel terrain_savanna)" "$(rel terrain_forest)" "$(rel terrain_snow)" "$(rel terrain_rock)" "$(rel terrain_town)"
step moon "Moon.dds" -- bash -c 'exec "$0" texture "$1" "$2/Moon.dds" bc1 "$3"' "$converter" "$(rel moon)" "$built/moon.part" "$moon_width"
for body in mercury venus mars jupiter saturn uranus neptune pluto; do
  name="${body^}"
  step "planet_$body" "$name.dds" -- bash -c 'exec "$0" texture "$1" "$2/'"$name"'.dds" bc1 1024' "$converter" "$(rel "planet_$body")" "$built/planet_$body.part"
done
step rings "Saturn_rings.dds Uranus_rings.dds" -- bash -c '"$0" texture "$1" "$3/Saturn_rings.dds" bc3 512 && exec "$0" texture "$2" "$3/Uranus_rings.dds" bc3 512' \
  "$converter" "$(rel rings_saturn)" "$(rel rings_uranus)" "$built/rings.part"
# The sky map in the three parts of the space sphere, and whole for its low variant.
step milkyway "Milkyway01.dds Milkyway02.dds Milkyway03.dds Milkyway_low.dds" -- bash -c '"$0" sky-parts "$1" "$2" "$3" && exec "$0" texture "$1" "$2/Milkyway_low.dds" bc1 512' \
  "$converter" "$(rel milkyway)" "$built/milkyway.part" "$sky_width"
step sprites "Star01.dds Star02.dds Sun.dds Sunrays.dds Sea_bump01.dds" -- bash -c 'exec "$0" sprites "$1"' "$converter" "$built/sprites.part"
step stars "stars.bin" -- bash -c 'exec "$0" stars "$1/stars.bin" "$2" "$3"' "$converter" "$built/stars.part" "$(rel stars_named)" "$(rel stars_unnamed)"
step constellations "constellations.bin" -- bash -c 'out="$1"; shift; exec "$0" constellations "$out/constellations.bin" "$@"' "$converter" "$built/constellations.part" \
  "$(rel stars_named)" "$(rel stars_unnamed)" "$(rel cross_id)" "$(rel constellation_names)" "$(rel figures_western)" "$(rel figures_rey)" "$(rel boundaries)"
step packs "clouds.SSS atmosphere.SSS sun.SSS space.SSS space_low.SSS planets.SSS" -- bash -c 'exec "$0" packs "$1" "$2"' "$converter" "$built/packs.part" "$slices"
step values "values.txt" -- bash -c 'exec "$0" values "$1/values.txt" "$2" "$3"' "$converter" "$built/values.part" "$root/resources/Resources/values/values.txt" "$root/content/values.txt"
step credits "CREDITS.md" -- bash -c 'exec "$0" credits "$1" "$2/CREDITS.md"' "$converter" "$manifest" "$built/credits.part"
flares=()
for k in $(seq 0 16); do flares+=("$(printf 'Flare%02i.jpg' "$k")"); done
step flares "${flares[*]}" -- bash -c 'out="$1"; shift; "$0" check-image "$@" && for k in $(seq 0 16); do cp "${@:$((k % 6 + 1)):1}" "$out/$(printf "Flare%02i.jpg" "$k")"; done' \
  "$converter" "$built/flares.part" "$(rel flare1)" "$(rel flare2)" "$(rel flare3)" "$(rel flare4)" "$(rel flare5)" "$(rel flare6)"
step music "music01.ogg" -- bash -c '"$0" check-ogg "$1" && cp "$1" "$2/music01.ogg"' "$converter" "$(rel music)" "$built/music.part"
# The wonders and landmarks: 0 A.D.'s art archive and FlightGear's scenery folder (its
# models follow as further arguments, so that a changed model makes the pack again).
fg_scenery="$(rel fg_daikanransha)"; fg_scenery="${fg_scenery%%/Models/*}"
step landmarks "Rirodoz.SSS" -- bash -c 'exec "$0" landmarks "$1/Rirodoz.SSS" "$2" "$3"' "$converter" "$built/landmarks.part" \
  "$(rel zeroad_art)" "$fg_scenery" $(for id in fg_daikanransha fg_windmill fg_windturbine; do compgen -G "$(rel "$id")"; done)
# The living things (animals, trees, corals, people) from the same art archive: one step,
# so that the archive is read (and its key summed) once.
step living "Animals.SSS Trees.SSS Corals.SSS People.SSS" -- bash -c '"$0" animals "$1/Animals.SSS" "$2" && "$0" trees "$1/Trees.SSS" "$2" && "$0" corals "$1/Corals.SSS" "$2" && exec "$0" people "$1/People.SSS" "$2"' \
  "$converter" "$built/living.part" "$(rel zeroad_fauna)"
step pole_markers "Pole_stars.SSS" -- bash -c 'exec "$0" pole-markers "$1/Pole_stars.SSS" "$2"' "$converter" "$built/pole_markers.part" \
  "$(rel font_pole_letters)"
# The airplanes (groups Narrow, Wide, Regional; lengths in scene units), their contrail
# and light maps; the ships with their routes and light maps.
ac() { local d; d="$(rel "$1")"; echo "${d%/\*}/Models/$2"; }
step planes "planes.SSS Planes_contrail.dds Plane_Narrow_01_A320-tex_Light.dds Plane_Wide_01_77W-tex_Light.dds Plane_Wide_02_A333-tex_Light.dds Plane_Regional_01_E90-tex_Light.dds Plane_Regional_02_AT7-tex_Light.dds" -- \
  bash -c 'exec "$0" planes "$@"' "$converter" "$built/planes.part" \
  "Narrow=$(ac plane_a320 A320.ac):30" "Wide=$(ac plane_777 77W.ac):42" "Wide=$(ac plane_a333 A333.ac):40" \
  "Regional=$(ac plane_e90 E90.ac):24" "Regional=$(ac plane_at7 AT7.ac):22"
ships="$(rel ships_civilian)"; ships="${ships%/\*}"
ship_lights="Ship01_ContainerShip Ship02_L_GreenLight10000 Ship02_L_RedLight10000 Ship02_L_WhiteLight10000 Ship02_tanker Ship02_tankerblack Ship02_tankergray Ship02_tankergreen Ship02_tankerred Ship03_MAPTEST Ship05_SBOATMAP"
step ships "ships.SSS ship_waves.png $(for s in $ship_lights; do printf '%s_Light.dds ' "$s"; done)" -- \
  bash -c 'out="$1" width="$2"; shift 2; exec "$0" ships "$out" "$width" "$@"' "$converter" "$built/ships.part" "$map_width" $(tiles world) \
  "Ship01=$ships/ContainerShip.ac:36:Wake,Light" "Ship02=$ships/Tanker.ac:34:Wake,Light,bec" "Ship03=$ships/CruiseShip.ac:32:Wake" \
  "Ship04=$ships/LargeFerry.ac:24:Wake" "Ship05=$ships/SailBoatUnderSail.ac:12:Wake"
# The front end's still preview picture lies beside the programs, not in an archive.
step preview "Preview.jpg" -- bash -c 'out="$1"; shift; exec "$0" preview "$out/Preview.jpg" 152 112 "$@"' "$converter" "$built/preview.part" $(tiles world)
program_files=("${outputs[-1]}")
unset 'outputs[-1]'

# Only now, with every file made, the content folder changes: files are linked from the
# cache (so an unchanged file keeps its time and the archive is not packed again).
mkdir -p "$out"
declare -A wanted
for f in "${outputs[@]}"; do
  name="$(basename "$f")"
  wanted[$name]=1
  if [ ! "$f" -ef "$out/$name" ]; then
    ln -f "$f" "$out/$name" 2>/dev/null || cp -p "$f" "$out/$name"
  fi
done
for f in "$out"/*; do
  [ -e "$f" ] || continue
  [ -n "${wanted[$(basename "$f")]-}" ] || rm -f "$f"
done
programs="$content_dir/Programs"
mkdir -p "$programs"
for f in "${program_files[@]}"; do
  name="$(basename "$f")"
  if [ ! "$f" -ef "$programs/$name" ]; then
    ln -f "$f" "$programs/$name" 2>/dev/null || cp -p "$f" "$programs/$name"
  fi
done
echo "$set_name" > "$content_dir/set"
echo "build-content: the $set_name set is in $out ($(du -sh "$out" | cut -f1))" >&2
