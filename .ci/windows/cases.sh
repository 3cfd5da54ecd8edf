# The cases that compare.sh runs with both programs, sourced by it: one add_case per case,
# "RECORDING|ARGUMENTS|INPUT". RECORDING is a file made by tests/windows/make_recordings.py or
# example.wav (copied as audio.wav), "-" for none, or "a.wav,b.wav" for several files copied
# under these names; INPUT goes to standard input.
for rec in example loud faint stereo48k24 mono22k8; do
  for scale in 0 1 2; do
    for bands in 0 3; do
      for video in 0 1; do
        for feedback in 0 5; do
          add_case "$rec.wav|$scale $bands $video $feedback|"
        done
      done
    done
  done
done
add_case "example.wav|1 2 0 0|"
add_case "example.wav|1 2 0 1|"
add_case "faint.wav|2 1 0 9|"
add_case "example.wav|7 7 7 7|"
add_case "example.wav||0"
add_case "example.wav|1 2 3 4 5 6 7 8 9 10 11|0"
add_case "-|1 2 0 0|"
add_case "loud.wav,example.wav|*.wav 2 0 0|0"
# Options: music levels on every recording, frame rates, file names, malformed forms.
for rec in example loud faint stereo48k24 mono22k8; do
  for bands in 0 3; do
    add_case "$rec.wav|--levels=music 2 $bands 1 0|"
    add_case "$rec.wav|--levels=music --fps=24 1 $bands 0 5|"
  done
  add_case "$rec.wav|--fps=30000/1001 0 1 0 0|"
  add_case "$rec.wav|--levels=classic --fps=1000 2 0 0 3|"
done
add_case "example.wav|--fps=23.976 --levels=music 1 2 0 0|"
add_case "example.wav|--fps=59.94 --levels=music 1 1 1 9|"
add_case "example.wav|--fps=1 --levels=music 1 2 0 0|"
add_case "example.wav|--input=audio.wav --output=FFTDATA.rtf 1 2 0 0|"
add_case "example.wav|--output=song.rtf --levels=music 1 2 0 0|"
add_case "example.wav|-- 1 2 0 0|"
add_case "example.wav|--help|0"
for bad in --fps=0 --fps=1001 --fps=24. --fps=1/0 --fps=abc --levels=loud --input= --nope; do
  add_case "example.wav|$bad 1 2 0 0|"
done
add_case "example.wav|--fps=24 1 2 0|"
add_case "example.wav|--fps=24 1 2 0 0 --levels=music|"
add_case "-|--input=missing.wav 1 2 0 0|"
# Named settings, --help and --version, CSV and JSON (written to FFTDATA.rtf, which the
# comparison reads; CR LF line ends on Windows as for the text form).
add_case "example.wav|--help|"
add_case "example.wav|--version|"
add_case "example.wav|--foo=1 --help|"
add_case "example.wav|--levels=music --bands=16 --fps=24|"
add_case "example.wav|--scale=decibels --bands=64 --video=ntsc --feedback=9|"
add_case "example.wav|--scale=0 --bands=8 --video=1 --feedback=off|"
for rec in example stereo48k24 mono22k8; do
  for format in csv json; do
    add_case "$rec.wav|--format=$format --output=FFTDATA.rtf --bands=16 --feedback=5|"
    add_case "$rec.wav|--format=$format --output=FFTDATA.rtf --levels=music --video=ntsc|"
    add_case "$rec.wav|--format=$format --output=FFTDATA.rtf --fps=30000/1001 2 3 0 0|"
  done
done
add_case "-|--format=json --output=FFTDATA.rtf --input=missing.wav|"
for bad in --scale=3 --bands=2 --video=secam --feedback=10 --format=xml --help=x \
  --bands=16\ 1\ 2\ 0\ 0 --video=pal\ --fps=24 --levels=music\ --scale=2; do
  add_case "example.wav|$bad|"
done
