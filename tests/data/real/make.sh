#!/usr/bin/env bash
# Makes the small real files in this folder with real writers: ffmpeg,
# AtomicParsley, exiftool and mutagen. The outputs are committed, so the tests need none
# of these programs. Reruns with the same tool versions give the same bytes.
# Usage: tests/data/real/make.sh [output folder]   (default: this folder)
# After remaking them, rewrite both listings of each file from inside this folder,
#   for f in *.mp4 *.m4a *.mov *.3gp *.heic *.avif; do
#     boxwalk "$f" >"$f.golden"; boxwalk --all "$f" >"$f.all.golden"
#   done
# and read them against what the writer was told, `AtomicParsley FILE -T` and
# `exiftool -v3 FILE` before committing; tests/crosscheck.py then compares them
# with exiftool.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mkdir -p "${1:-$here}" && cd "${1:-$here}" && pwd)"

need=()
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v AtomicParsley >/dev/null || need+=(atomicparsley)
command -v exiftool >/dev/null || need+=(libimage-exiftool-perl)
command -v heif-enc >/dev/null || need+=(libheif-examples)
command -v avifenc >/dev/null || need+=(libavif-bin)
# mutagen for the system's python3 (a python3 earlier on PATH may lack it).
py=/usr/bin/python3
"$py" -c 'import mutagen' 2>/dev/null || need+=(python3-mutagen)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# A fixed creation time and bit-exact encoders keep reruns byte for byte alike
# (with the same ffmpeg version); -map_metadata -1 keeps input tags out.
ff=(ffmpeg -hide_banner -loglevel error -y)
video=(-f lavfi -i testsrc=size=64x64:rate=10:duration=0.2)
tone=(-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.2)
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1
       -metadata creation_time=2024-01-02T03:04:05Z)
small_av=(-c:v mpeg4 -q:v 31 -c:a aac -b:a 12k -ac 1)

# 1. moov before mdat; titles with non-ASCII text, a line feed and a comment
#    longer than the 80 bytes a preview shows.
"${ff[@]}" "${video[@]}" "${tone[@]}" -map 0:v -map 1:a "${small_av[@]}" "${exact[@]}" \
  -metadata title=$'Café\nau lait ☕🎵' \
  -metadata artist='Zoë Ångström' \
  -metadata comment='A comment that is longer than eighty bytes, so the listing shows only its start...' \
  -movflags +faststart "$out/ffmpeg_faststart.mp4"

# 2. moov after mdat; tags written as `keys` plus an `ilst` indexed by key number.
"${ff[@]}" "${video[@]}" "${tone[@]}" -map 0:v -map 1:a "${small_av[@]}" "${exact[@]}" \
  -metadata title='Ünïcödé tail' \
  -metadata com.example.mood=$'calm\nand quiet' \
  -movflags +use_metadata_tags "$out/ffmpeg_moov_last.mp4"

# Audio only, untagged: the base for the taggers below.
"${ff[@]}" "${tone[@]}" -c:a aac -b:a 12k -ac 1 "${exact[@]}" base.m4a

# 3. AtomicParsley: ordinary tags, a track number, artwork and a free-form item.
"${ff[@]}" -f lavfi -i color=c=orange:size=8x8:duration=0.1 -frames:v 1 \
  -fflags +bitexact -flags:v +bitexact cover.png
cp base.m4a "$out/atomicparsley.m4a"
AtomicParsley "$out/atomicparsley.m4a" --overWrite \
  --title 'Ça va — fine' --artist 'The Example Band' --album 'Tiny Album' \
  --genre 'Jazz' --year 2024 --tracknum 3/12 --comment $'line one\nline two' \
  --artwork cover.png \
  --rDNSatom 'calm' name=MOOD domain=com.apple.iTunes >/dev/null
# AtomicParsley stamps the current time into mvhd; put the fixed one back.
exiftool -q -overwrite_original -api QuickTimeUTC \
  -QuickTime:ModifyDate='2024:01:02 03:04:05Z' "$out/atomicparsley.m4a"

# 4. exiftool: Microsoft Xtra tags of text, 64-bit integer and date type.
cp base.m4a "$out/exiftool_xtra.m4a"
exiftool -q -overwrite_original \
  -Microsoft:Category='Live' \
  -Microsoft:Mood='Mellow – größtenteils' \
  -Microsoft:SharedUserRating=75 \
  -Microsoft:EncodingTime='2024:01:02 03:04:05Z' \
  -ItemList:Title='Tagged by exiftool' \
  "$out/exiftool_xtra.m4a"

# Audio only, untagged, as QuickTime .mov: the base for the Keys tags below.
"${ff[@]}" "${tone[@]}" -c:a aac -b:a 12k -ac 1 "${exact[@]}" base.mov

# 5. ffmpeg: QuickTime keys as a phone camera writes them (make, model, place,
#    date), a non-ASCII value, a key whose name is not ASCII and one of 86 bytes
#    whose 80-byte cut on an item line falls inside a character; the `keys` box
#    and its `ilst` sit in moov/udta/meta.
"${ff[@]}" "${tone[@]}" -c:a aac -b:a 12k -ac 1 "${exact[@]}" \
  -metadata com.apple.quicktime.make='Apple' \
  -metadata com.apple.quicktime.model='iPhone 15 Pro' \
  -metadata com.apple.quicktime.location.ISO6709='+48.8584+002.2945+035.000/' \
  -metadata com.apple.quicktime.creationdate='2024-01-02T04:04:05+0100' \
  -metadata com.apple.quicktime.title='Tour Eiffel — été' \
  -metadata com.example.café='crème brûlée' \
  -metadata com.example.a-key-name-longer-than-the-eighty-bytes-an-item-line-shows-of-all.résumé='cut' \
  -movflags +faststart+use_metadata_tags "$out/ffmpeg_keys.mov"

# 6. exiftool: Keys tags, which it puts in a QuickTime-style meta (no version
#    and flags) directly in moov; a description whose 80-byte cut falls inside
#    a character, so its preview is in hex.
cp base.mov "$out/exiftool_keys.mov"
exiftool -q -overwrite_original \
  -Keys:Make='Apple' \
  -Keys:Model='iPhone 15 Pro' \
  -Keys:GPSCoordinates='48.8584 N, 2.2945 E, 35 m' \
  -Keys:CreationDate='2024:01:02 04:04:05+01:00' \
  -Keys:Artist='Zoë Ångström' \
  -Keys:Description='A view of the tower from the river bank, on a grey winter morning, from the café terrace.' \
  "$out/exiftool_keys.mov"

# 7. exiftool over ffmpeg's keys: it changes the model in ffmpeg's udta/meta
#    and puts its new tags in a second meta right in moov, each meta with keys
#    of its own (and keys with no item), so each ilst must be named by the keys
#    beside it.
"${ff[@]}" "${tone[@]}" -c:a aac -b:a 12k -ac 1 "${exact[@]}" \
  -metadata com.apple.quicktime.make='Apple' \
  -metadata com.apple.quicktime.model='iPhone 15 Pro' \
  -movflags +faststart+use_metadata_tags "$out/exiftool_over_ffmpeg_keys.mov"
exiftool -q -overwrite_original \
  -Keys:Model='Pixel 8' \
  -Keys:Artist='Zoë Ångström' \
  -Keys:Title='Added by exiftool' \
  "$out/exiftool_over_ffmpeg_keys.mov"

# 8. ffmpeg: QuickTime text entries in a .mov's udta (16-bit length, packed
#    language "und", text), one of them not ASCII.
"${ff[@]}" "${tone[@]}" -c:a aac -b:a 12k -ac 1 "${exact[@]}" \
  -metadata title='Mov Title' -metadata artist='Zoë' -metadata comment='A comment' \
  "$out/ffmpeg_meta.mov"

# 9. ffmpeg: 3GPP asset boxes (titl, auth, perf, gnre, albm, cprt) in a .3gp.
"${ff[@]}" "${tone[@]}" -c:a aac -b:a 12k -ac 1 "${exact[@]}" \
  -metadata title='3GP Title' -metadata author='Auth' -metadata artist='Perf' \
  -metadata copyright='(c) me' -metadata album='Alb' -metadata genre='Jazz' \
  -f 3gp "$out/ffmpeg.3gp"

# 10. ffmpeg: Nero chapters (chpl) in an .m4a, one title not ASCII. The
#     chapter titles come with the chapters' metadata, so it is mapped.
printf '%s\n' ';FFMETADATA1' '[CHAPTER]' 'TIMEBASE=1/1000' 'START=0' 'END=250' 'title=Intro' \
  '[CHAPTER]' 'TIMEBASE=1/1000' 'START=250' 'END=600' 'title=Ünïcode part' >chapters.txt
"${ff[@]}" -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.6 -i chapters.txt \
  -map 0:a -map_metadata 1 -map_chapters 1 -c:a aac -b:a 12k -ac 1 \
  -fflags +bitexact -flags:a +bitexact -metadata creation_time=2024-01-02T03:04:05Z \
  -metadata title='With chapters' "$out/ffmpeg_chapters.m4a"

# 11. ffmpeg: a JPEG cover image (an attached picture becomes a covr item).
"${ff[@]}" -f lavfi -i color=c=orange:size=16x8:duration=0.1 -frames:v 1 \
  -fflags +bitexact -flags:v +bitexact cover.jpg
"${ff[@]}" "${tone[@]}" -i cover.jpg -map 0:a -map 1:v -c:a aac -b:a 12k -ac 1 -c:v copy \
  -disposition:v attached_pic "${exact[@]}" -metadata title='With cover' "$out/ffmpeg_cover.m4a"

# 12. exiftool: XMP in a top-level uuid box of an .mp4, and QuickTime UserData
#     text entries in moov/udta.
"${ff[@]}" "${tone[@]}" -c:a aac -b:a 12k -ac 1 "${exact[@]}" base.mp4
cp base.mp4 "$out/exiftool_xmp.mp4"
exiftool -q -overwrite_original -XMP-dc:Title='XMP title' -XMP-dc:Creator='Zoë' \
  -UserData:Title='UD title' -UserData:Artist='UD artist' "$out/exiftool_xmp.mp4"

# 13. exiftool: XMP in an XMP_ box of a .mov's udta.
cp base.mov "$out/exiftool_udta_xmp.mov"
exiftool -q -overwrite_original -XMP-dc:Title='In udta' "$out/exiftool_udta_xmp.mov"

# 14. AtomicParsley: every 3GPP asset, in two languages, UTF-16 and a place.
"${ff[@]}" "${tone[@]}" -c:a aac -b:a 12k -ac 1 "${exact[@]}" -f 3gp base.3gp
cp base.3gp "$out/atomicparsley.3gp"
AtomicParsley "$out/atomicparsley.3gp" --overWrite \
  --3gp-title 'Veo Madrid' lang=spa --3gp-title 'Wide title' UTF16 --3gp-author 'Zoë' \
  --3gp-performer 'Perf' lang=fra --3gp-genre 'Jazz' --3gp-description 'Desc' \
  --3gp-copyright '(c) 2024' --3gp-year 2024 \
  --3gp-rating 'Good' entity=ABCD criteria=EFGH \
  --3gp-classification 'Poor Sport' entity='PTA ' index=12 \
  --3gp-keyword keywords='foo1,foo 2' \
  --3gp-location 'Bethesda Terrace' latitude=40.77 longitude=73.98W altitude=4.3B \
  role='real' body=Earth notes='Underground' >/dev/null
exiftool -q -overwrite_original -api QuickTimeUTC \
  -QuickTime:ModifyDate='2024:01:02 03:04:05Z' "$out/atomicparsley.3gp"

# 15. AtomicParsley: a genre of its own, a media kind (stik), typed integers,
#     a disk number and two pieces of artwork (JPEG and PNG) in one covr.
cp base.m4a "$out/atomicparsley_more.m4a"
AtomicParsley "$out/atomicparsley_more.m4a" --overWrite --genre 'Synthpop' \
  --stik 'Music Video' --bpm 120 --compilation true --disk 1/2 \
  --artwork cover.jpg --artwork cover.png >/dev/null
exiftool -q -overwrite_original -api QuickTimeUTC \
  -QuickTime:ModifyDate='2024:01:02 03:04:05Z' "$out/atomicparsley_more.m4a"

# 16. mutagen: integers of 1, 2 and 8 bytes, several images in one covr item,
#     a UTF-16 free-form value and a free-form item with two values.
cp base.m4a "$out/mutagen.m4a"
"$py" - "$out/mutagen.m4a" cover.jpg cover.png <<'PY'
import sys
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm, AtomDataType
f = MP4(sys.argv[1])
f["\xa9nam"] = ["Mutagen title"]
f["tmpo"] = [96]
f["cpil"] = True
f["rtng"] = [1]
f["plID"] = [1234567890123]
f["trkn"] = [(4, 9)]
f["disk"] = [(1, 2)]
f["covr"] = [MP4Cover(open(sys.argv[2], "rb").read(), imageformat=MP4Cover.FORMAT_JPEG),
             MP4Cover(open(sys.argv[3], "rb").read(), imageformat=MP4Cover.FORMAT_PNG)]
f["----:com.apple.iTunes:WIDE"] = [MP4FreeForm("Zoë wide".encode("utf-16-be"),
                                               dataformat=AtomDataType.UTF16)]
f["----:com.apple.iTunes:TWO"] = [MP4FreeForm(b"first"), MP4FreeForm(b"second")]
f.save()
PY

# Image files (items in a top-level meta). The source: a 64x64 JPEG tagged by
# exiftool with Exif (camera, times, GPS position, an interop IFD), XMP (a
# title, a list, a sequence) and an ICC profile that carries a description.
"$py" "$here/icc_profile.py" >profile.icc
"${ff[@]}" -f lavfi -i testsrc=size=64x64 -frames:v 1 -fflags +bitexact -flags:v +bitexact tagged.jpg
exiftool -q -overwrite_original -Make=Canon -Model='Test Camera' -Software=boxwalk-fixture \
  -DateTimeOriginal='2024:01:02 03:04:05' -OffsetTimeOriginal=+02:00 -Artist='Zoë' \
  -Copyright='(c) test' -ExposureTime=1/125 -FNumber=2.8 -ISO=100 -FocalLength=4.2 \
  -LensModel='Lens 4.2mm' -InteropIndex=R98 \
  -GPSLatitude=48.858222 -GPSLatitudeRef=S -GPSLongitude=2.2945 -GPSLongitudeRef=W \
  -GPSAltitude=35.5 -GPSAltitudeRef=1 -GPSTimeStamp=03:04:05 -GPSDateStamp=2024:01:02 \
  -XMP-dc:Title=Eiffel -XMP-dc:Subject=tower -XMP-dc:Subject=paris -XMP-dc:Creator='Zoë' \
  '-ICC_Profile<=profile.icc' tagged.jpg
# A 128x64 image with alpha: two 64x64 cells of a grid.
"${ff[@]}" -f lavfi -i 'color=c=red@0.5:size=128x64,format=rgba' -frames:v 1 alpha.png
"${ff[@]}" -f lavfi -i 'color=c=red@0.5:size=64x64,format=rgba' -frames:v 1 alpha64.png

# 17. heif-enc: Exif and XMP items (hidden, described by cdsc references) and
#     an ICC profile in a colr property of the HEVC image.
heif-enc -q 30 -o "$out/heifenc.heic" tagged.jpg >/dev/null
# 18. avifenc: the same as AV1, with named items and both colr kinds.
avifenc -s 10 tagged.jpg "$out/avifenc.avif" >/dev/null
# 19. heif-enc: an alpha plane (an auxl-referenced item with auxC) and a thumbnail.
heif-enc -q 30 -t 32 -o "$out/heifenc_alpha.heic" alpha64.png >/dev/null
# 20. avifenc: a 2x1 grid of colour and one of alpha (dimg references).
avifenc -s 10 --grid 2x1 alpha.png "$out/avifenc_grid.avif" >/dev/null
# 21. exiftool writing into an untagged HEIC and AVIF: Exif and XMP items it
#     adds, their bytes placed after the image's.
heif-enc -q 30 -o "$out/exiftool.heic" alpha64.png --no-alpha >/dev/null
avifenc -s 10 alpha64.png "$out/exiftool.avif" >/dev/null
for f in "$out/exiftool.heic" "$out/exiftool.avif"; do
  exiftool -q -overwrite_original -Make=Pixel -Model='Pixel 8' -DateTimeOriginal='2024:05:06 07:08:09' \
    -GPSLatitude=40.689247 -GPSLatitudeRef=N -GPSLongitude=74.044502 -GPSLongitudeRef=W \
    -XMP-dc:Title='Written by exiftool' -XMP-dc:Rights='(c) 2024' "$f"
done

# 22. exiftool writing an HDR gain map export's XMP packet (develop settings,
#     hdrgm values, an editor's history held as attributes) into an AVIF: a
#     packet larger than its item boxes.
"${ff[@]}" -f lavfi -i color=c=orange:size=8x8:duration=0.1 -frames:v 1 \
  -fflags +bitexact -flags:v +bitexact orange8.png
avifenc -s 10 orange8.png "$out/exiftool_gain_map.avif" >/dev/null
"$py" "$here/gain_map_xmp.py" >gain_map.xmp
exiftool -q -overwrite_original '-xmp<=gain_map.xmp' "$out/exiftool_gain_map.avif"

ls -l "$out"/*.mp4 "$out"/*.m4a "$out"/*.mov "$out"/*.3gp "$out"/*.heic "$out"/*.avif
