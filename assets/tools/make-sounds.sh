#!/usr/bin/env bash
# Makes every sound file of the table under common/: effects and the background loop with sox,
# spoken bomb, rocket and chat-phrase voices with espeak-ng. All files are mono 22050 Hz
# 16-bit PCM WAV, trimmed and normalised. Needs the Debian packages sox and espeak-ng.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/common"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out/music" "$out/pk" "$out/voices" "$out/rqmpx"

# -R seeds the noise generators the same way every time, so an unchanged script rewrites
# identical files.
sox() { command sox -R -V1 "$@"; }

rate=22050
fmt=(-r "$rate" -c 1 -b 16 -e signed-integer)

# finish <in> <out> [gain dB]: mono 22050 16-bit, normalised to the given peak (default -1 dB).
finish() {
    sox "$1" "${fmt[@]}" "$2" norm "${3:--1}"
}

# tone <file> <seconds> <synth args...>
tone() {
    local file=$1 len=$2
    shift 2
    sox -n "${fmt[@]}" "$file" synth "$len" "$@"
}

# A note of the background loop: a plucked string with a soft sine under it.
note() {
    local file=$1 freq=$2 len=$3
    sox -n "${fmt[@]}" "$tmp/pl.wav" synth "$len" pluck "$freq" fade 0 "$len" 0.25
    sox -n "${fmt[@]}" "$tmp/si.wav" synth "$len" sine "$freq" fade 0.02 "$len" 0.3 vol 0.25
    sox -m "$tmp/pl.wav" "$tmp/si.wav" "$file"
}

# --- background loop: a calm pentatonic tune over a drone, 8 seconds, loops seamlessly ----
melody=(E4 G4 A4 B4 D5 B4 A4 G4 E4 D4 E4 G4 A4 G4 E4 D4)
parts=()
i=0
for n in "${melody[@]}"; do
    note "$tmp/n$i.wav" "$n" 0.5
    parts+=("$tmp/n$i.wav")
    i=$((i + 1))
done
sox "${parts[@]}" "$tmp/tune.wav"
sox -n "${fmt[@]}" "$tmp/drone.wav" synth 8 sine E2 sine B2 vol 0.12 fade 0.3 8 0.3
sox -m "$tmp/tune.wav" "$tmp/drone.wav" "$tmp/loop.wav" trim 0 8
finish "$tmp/loop.wav" "$out/music/majiang.wav" -4

# Entries 2..5 of the sound table: built but never played; short cues so the table is whole.
tone "$tmp/a.wav" 0.12 pluck C5 fade 0 0.12 0.08; finish "$tmp/a.wav" "$out/music/dapai.wav" -3
tone "$tmp/a.wav" 0.12 pluck G4 fade 0 0.12 0.08; finish "$tmp/a.wav" "$out/music/qupai.wav" -3
tone "$tmp/a.wav" 0.6 whitenoise lowpass 3000 tremolo 18 90 fade 0.02 0.6 0.2
finish "$tmp/a.wav" "$out/music/xipai.wav" -6
tone "$tmp/a.wav" 0.3 pluck A4 pluck E5 fade 0 0.3 0.2; finish "$tmp/a.wav" "$out/music/zhise.wav" -3

# Turn-clock warning: a short double tick, played once a second.
tone "$tmp/t1.wav" 0.06 square 1400 fade 0 0.06 0.05
tone "$tmp/gap.wav" 0.07 sine 100 vol 0
sox "$tmp/t1.wav" "$tmp/gap.wav" "$tmp/t1.wav" "$tmp/tick.wav"
finish "$tmp/tick.wav" "$out/music/tishi.wav" -6

# --- card and button effects -------------------------------------------------------------
tone "$tmp/a.wav" 0.07 pluck E6 fade 0 0.07 0.05; finish "$tmp/a.wav" "$out/pk/sys020.wav" -4
tone "$tmp/a.wav" 0.07 pluck A5 fade 0 0.07 0.05; finish "$tmp/a.wav" "$out/pk/sys030.wav" -4
tone "$tmp/h1.wav" 0.14 sine G5 fade 0.005 0.14 0.1
tone "$tmp/h2.wav" 0.22 sine D6 fade 0.005 0.22 0.18
sox "$tmp/h1.wav" "$tmp/h2.wav" "$tmp/a.wav"; finish "$tmp/a.wav" "$out/pk/sys110.wav" -4
tone "$tmp/p1.wav" 0.12 triangle D5 fade 0.005 0.12 0.08
tone "$tmp/p2.wav" 0.2 triangle A4 fade 0.005 0.2 0.16
sox "$tmp/p1.wav" "$tmp/p2.wav" "$tmp/a.wav"; finish "$tmp/a.wav" "$out/pk/sys080.wav" -5
# The turn alert: two bright bell-like notes, short enough not to annoy, clear from another room.
tone "$tmp/b1.wav" 0.16 sine E6 sine B6 fade 0.003 0.16 0.12
tone "$tmp/b2.wav" 0.28 sine A6 sine E7 fade 0.003 0.28 0.24
sox "$tmp/b1.wav" "$tmp/b2.wav" "$tmp/a.wav"; finish "$tmp/a.wav" "$out/pk/alert.wav" -3

# Settlement: a rising arpeggio for a win, a falling one otherwise.
arpeggio() {
    local file=$1
    shift
    local parts=() k=0
    for n in "$@"; do
        tone "$tmp/ar$k.wav" 0.18 pluck "$n" sine "$n" fade 0 0.18 0.1
        parts+=("$tmp/ar$k.wav")
        k=$((k + 1))
    done
    sox "${parts[@]}" "$tmp/arp.wav" pad 0 0.3 reverb 30
    finish "$tmp/arp.wav" "$file" -3
}
arpeggio "$out/pk/sys121.wav" C5 E5 G5 C6
arpeggio "$out/pk/sys150.wav" G4 E4 D4 C4

# Dealing: a riffle of short card snaps.
tone "$tmp/snap.wav" 0.035 whitenoise highpass 1500 fade 0 0.035 0.03
tone "$tmp/sgap.wav" 0.045 sine 100 vol 0
riffle=()
for _ in 1 2 3 4 5 6 7 8; do riffle+=("$tmp/snap.wav" "$tmp/sgap.wav"); done
sox "${riffle[@]}" "$tmp/a.wav"; finish "$tmp/a.wav" "$out/voices/sys010.wav" -6

# An ordinary play: one card laid on the felt.
tone "$tmp/a.wav" 0.12 pinknoise lowpass 2500 fade 0 0.12 0.1
finish "$tmp/a.wav" "$out/rqmpx/sys070.wav" -4

# Follow-ups after a bomb or rocket: bursts of low noise of growing weight.
boom() {
    local file=$1 len=$2 cut=$3
    tone "$tmp/b.wav" "$len" brownnoise lowpass "$cut" fade 0 "$len" "$len"
    tone "$tmp/thump.wav" "$len" sine 55 fade 0 "$len" "$len"
    sox -m "$tmp/b.wav" "$tmp/thump.wav" "$tmp/bm.wav" reverb 40
    finish "$tmp/bm.wav" "$file" -2
}
boom "$out/rqmpx/sys040.wav" 0.7 900
boom "$out/rqmpx/sys050.wav" 0.6 1400
boom "$out/rqmpx/sys060.wav" 1.1 600

# --- voices ------------------------------------------------------------------------------
# File name: "v" + voice code 1 + voice code 2 + gender digit + "0" + ending. The four sets
# below are the voice codes the table offers: codes "00" + "01" or "00" + "02", gender 1
# (male) or 0 (female).
say() {
    local file=$1 variant=$2 speed=$3 pitch=$4 text=$5
    espeak-ng -v "cmn+$variant" -s "$speed" -p "$pitch" -w "$tmp/say.wav" "$text"
    sox "$tmp/say.wav" "$tmp/say2.wav" silence 1 0.02 0.5% reverse silence 1 0.02 0.5% reverse
    finish "$tmp/say2.wav" "$file" -1
}

declare -A lines=(
    [05.wav]="软炸弹！"
    [04.wav]="硬炸弹！"
    [07.wav]="火箭！"
    [a1.wav]="大家好！"
    [a2.wav]="快一点吧！"
    [a3.wav]="打得好！"
    [a4.wav]="再来一局！"
    [a5.wav]="谢谢！"
    [a6.wav]="不好意思，网络有点慢。"
)
# code2 gender espeak-variant speed pitch
voices=(
    "01 1 m1 165 40"
    "01 0 f2 170 65"
    "02 1 m3 185 30"
    "02 0 f4 185 75"
)
for v in "${voices[@]}"; do
    read -r code2 gender variant speed pitch <<<"$v"
    for ending in "${!lines[@]}"; do
        say "$out/rqmpx/v00${code2}${gender}0${ending}" "$variant" "$speed" "$pitch" \
            "${lines[$ending]}"
    done
done

find "$out" -name '*.wav' | wc -l | xargs echo "sound files:"
du -sh "$out"
