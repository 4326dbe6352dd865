# Sourced by the grivo-analyze benchmarks once they have set $build: checks the tool is built, installs
# what generates and times the audio, makes a scratch folder $work (removed on exit) and defines generate.

tool=$build/tools/grivo-analyze
[ -x "$tool" ] || { echo "no $tool: build the grivo-analyze target first" >&2; exit 1; }

if ! command -v ffmpeg >/dev/null || [ ! -x /usr/bin/time ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ffmpeg time >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The analyser reads the per-user settings file; a developer's saved defaults stay out of the figures.
export HOME=$work

# Programme-like material: pink noise on each side, partly independent, with a slow level swing.
generate() { # OUT SECONDS SEED
    ffmpeg -v error -y -f lavfi -i "anoisesrc=c=pink:r=48000:a=0.3:d=$2:s=$3" \
        -f lavfi -i "anoisesrc=c=pink:r=48000:a=0.3:d=$2:s=$(($3 + 1))" \
        -filter_complex "[0][1]amerge=inputs=2,volume='0.5+0.4*sin(t/7)':eval=frame" -c:a pcm_s24le "$1"
}
