#!/usr/bin/env bash
# Renders the wizard's built-in pictures from text, so they can be rebuilt and
# reviewed like code: the ten promotion banners PROMO_1.png .. PROMO_10.png
# (500 x 175) and the welcome logo WELCOME.png (172 x 50), rendered with 8 bits
# per sample and an alpha channel, then stored as 256-colour palettes with alpha
# (each colour of the rendering within a few levels, which nobody can see; the
# program carries all eleven, so this halves the size of its file) and
# compressed with zopfli. Needs ImageMagick's convert, the Liberation fonts,
# pngquant and zopflipng (scripts/setup.sh installs them).
# Usage: tools/make-assets.sh [OUTPUT_DIR]   (default: app/assets)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/app/assets}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

FONT=Liberation-Sans
FONT_BOLD=Liberation-Sans-Bold
INK='#1B2433'     # headlines and the word mark
MUTED='#556070'   # body text

# mix '#RRGGBB' PERCENT: the colour PERCENT strong over white, as '#RRGGBB'.
mix() {
  local hex=${1#\#} pct=$2 i c result='#'
  for i in 0 2 4; do
    c=$((16#${hex:i:2}))
    result+=$(printf '%02X' $(( (c * pct + 255 * (100 - pct) + 50) / 100 )))
  done
  echo "$result"
}

# store RENDERING OUT: RENDERING as a palette PNG at OUT. pngquant fails when
# 256 colours cannot come close to the rendering (quality below 90), rather
# than writing a picture that shows it.
store() {
  pngquant 256 --quality=90-100 --nofs --speed 1 --strip --force --output "$work/palette.png" "$1"
  zopflipng -y -m "$work/palette.png" "$2" >/dev/null
}

# icon ACCENT MVG OUT: a 120 x 120 round badge in ACCENT with a white glyph.
# MVG draws the glyph in 120-unit space; it is rendered 4x and scaled down so
# the edges are smooth.
icon() {
  local accent=$1 mvg=$2 file=$3
  convert -size 480x480 xc:none \
    -fill "$accent" -draw "scale 4,4 circle 60,60 60,6" \
    -draw "scale 4,4 fill white fill-opacity 0.14 circle 60,60 60,12" \
    -fill "$accent" -draw "scale 4,4 circle 60,60 60,15" \
    -stroke white -strokewidth 5.5 \
    -draw "scale 4,4 stroke-linecap round stroke-linejoin round $mvg" \
    -resize 120x120 "PNG32:$file"
}

# banner N ACCENT LABEL HEADLINE BODY MVG: one promotion banner.
banner() {
  local n=$1 accent=$2 label=$3 headline=$4 body=$5 mvg=$6
  local tint
  tint=$(mix "$accent" 9)

  # The card: a rounded panel, white at the top fading into a light tint of
  # the accent, with a hairline border; outside the corners it is transparent.
  convert -size 500x175 gradient:"white-$tint" \
    \( -size 500x175 xc:black -fill white -draw "roundrectangle 1,1 498,173 14,14" \) \
    -alpha off -compose CopyOpacity -composite \
    -fill none -stroke '#D6DEE8' -strokewidth 1 -draw "roundrectangle 1.5,1.5 497.5,172.5 14,14" \
    "PNG32:$work/card.png"

  icon "$accent" "$mvg" "$work/icon.png"

  convert -background none -gravity West \
    \( -font "$FONT_BOLD" -pointsize 12 -kerning 1.6 -fill "$accent" label:"$label" \) \
    \( -size 1x7 xc:none \) \
    \( -kerning 0 -size 300x -font "$FONT_BOLD" -pointsize 23 -interline-spacing -2 -fill "$INK" caption:"$headline" \) \
    \( -size 1x8 xc:none \) \
    \( -size 300x -font "$FONT" -pointsize 15 -interline-spacing 2 -fill "$MUTED" caption:"$body" \) \
    -append "PNG32:$work/text.png"

  convert "$work/card.png" \
    "$work/icon.png" -gravity West -geometry +32+0 -compose Over -composite \
    "$work/text.png" -gravity West -geometry +178+0 -compose Over -composite \
    -strip -define png:exclude-chunks=date,time "PNG32:$work/PROMO_$n.png"
  store "$work/PROMO_$n.png" "$out/PROMO_$n.png"
}

banner 1 '#2563EB' 'CATALOGUE' \
  'Edit your whole catalogue in one place' \
  'Products, categories, combinations and images, without opening the back office.' \
  "fill white stroke none roundrectangle 30,35 42,47 3,3 roundrectangle 30,54 42,66 3,3 roundrectangle 30,73 42,85 3,3
   fill none stroke white line 52,41 90,41 line 52,60 90,60 line 52,79 78,79"

banner 2 '#0D9488' 'BULK PRICES' \
  'Update thousands of prices at once' \
  'Raise, lower or round prices by rule across any selection of products.' \
  "fill white stroke white polygon 28,60 50,36 90,36 90,84 50,84
   fill '#0D9488' stroke none circle 46,60 46,54.5
   stroke '#0D9488' stroke-width 4.5 line 62,74 80,46 fill none circle 63,49 63,45 circle 79,71 79,67"

banner 3 '#EA580C' 'ORDERS' \
  'Process orders\nin a few clicks' \
  'Change statuses, print invoices and keep every shipment on track.' \
  "fill none polyline 24,36 36,36 46,72 84,72 92,46 40,46
   fill white stroke none circle 52,86 52,80 circle 80,86 80,80"

banner 4 '#7C3AED' 'CUSTOMERS' \
  'All your customers\nat your fingertips' \
  'Find, edit and group customer records and see each order history.' \
  "fill white stroke none circle 60,44 60,29
   path 'M 32,90 C 32,62 88,62 88,90 Z'"

banner 5 '#0891B2' 'IMPORT & EXPORT' \
  'Import and export\nwith ease' \
  'Move products, prices and stock between CSV or Excel files and your shop.' \
  "fill none line 46,86 46,36 polyline 32,50 46,36 60,50
   line 74,34 74,84 polyline 60,70 74,84 88,70"

banner 6 '#16A34A' 'REPORTS' \
  'Reports ready\nwhen you are' \
  'Sales, stock and best sellers at a glance, ready to print or export.' \
  "fill white stroke none roundrectangle 30,64 42,86 2,2 roundrectangle 47,50 59,86 2,2
   roundrectangle 64,58 76,86 2,2 roundrectangle 81,36 93,86 2,2
   fill none stroke white stroke-width 4 line 26,92 96,92"

banner 7 '#475569' 'BACKUPS' \
  'Back up your shop safely' \
  'Save your store database and restore it whenever you need to.' \
  "fill white stroke none rectangle 36,38 84,82 ellipse 60,82 24,9 0,360
   fill '#475569' stroke none ellipse 60,38 24,9 0,360
   fill white ellipse 60,38 20.5,6 0,360
   fill none stroke '#475569' stroke-width 3.5 ellipse 60,53 24,9 0,180 ellipse 60,68 24,9 0,180"

banner 8 '#DB2777' 'MULTI-STORE' \
  'Run several shops\nfrom one desk' \
  'Switch between your PrestaShop stores without logging in again.' \
  "fill none stroke-width 4 stroke-opacity 0.55 polyline 46,30 90,30 96,42 96,74 86,74
   stroke-width 5.5 stroke-opacity 1 fill white polygon 24,48 30,38 80,38 86,48
   fill none rectangle 30,54 80,88
   fill white stroke none rectangle 48,66 62,88"

banner 9 '#4F46E5' 'SQL QUERIES' \
  'Ask your data anything with SQL' \
  'Run your own queries on the shop database, save them and reuse them.' \
  "fill none roundrectangle 24,34 96,86 7,7
   fill white stroke none roundrectangle 21.25,31.25 98.75,50 9,9 rectangle 21.25,44 98.75,50
   fill none stroke white polyline 38,58 48,66 38,74 line 56,76 74,76"

banner 10 '#D97706' 'ADD-ONS' \
  'Grow with add-ons' \
  'Add marketplace, SEO and shipping tools as your business grows.' \
  "fill white stroke none roundrectangle 30,30 55,55 5,5 roundrectangle 65,30 90,55 5,5 roundrectangle 30,65 55,90 5,5
   fill none stroke white line 77.5,66 77.5,89 line 66,77.5 89,77.5"

# The welcome logo: a mark (rising bars on a rounded square) and the word.
convert -size 176x200 xc:none \
  -fill '#2563EB' -draw "scale 4,4 roundrectangle 1,5 41,45 9,9" \
  -fill white -draw "scale 4,4 roundrectangle 10,28 16.5,36 1.5,1.5 roundrectangle 18.5,21 25,36 1.5,1.5 roundrectangle 27,13 33.5,36 1.5,1.5" \
  -resize 44x50 "PNG32:$work/mark.png"
convert -size 172x50 xc:none \
  "$work/mark.png" -gravity West -geometry +5+0 -compose Over -composite \
  \( -background none -font "$FONT_BOLD" -pointsize 25 -fill "$INK" label:'Tradewell' \) \
  -gravity West -geometry +54+0 -compose Over -composite \
  -strip -define png:exclude-chunks=date,time "PNG32:$work/WELCOME.png"
store "$work/WELCOME.png" "$out/WELCOME.png"

echo "make-assets: wrote $out/PROMO_1.png .. PROMO_10.png and WELCOME.png"
