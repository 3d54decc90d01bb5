# Plots the same conversation with bEasedMotion off (dashed) and on (solid)
# against time: the FOV above, the heading and pitch still to turn toward the
# speaker below. Variables: dir (holds 0.csv and 1.csv, off and on), png,
# settings.
set terminal pngcairo size 1100,800 font "Sans,10"
set output png
set datafile separator ","
set key outside right top vertical
set grid
# The same margins on both, so that their time axes line up.
set lmargin at screen 0.07
set rmargin at screen 0.74
run(on) = sprintf("%s/%d.csv", dir, on)
label(what, on) = sprintf("%s, bEasedMotion=%d", what, on)
# Off dashed and a little wider, so that where the two agree both still show.
dashes(on) = on ? 1 : 2
width(on) = on ? 2 : 3

set multiplot layout 2,1 title sprintf("Calveth in the simulated game: the same conversation, straight and eased (%s)", settings)
set ylabel "field of view (degrees)"
plot for [on = 0:1] run(on) using 1:4 with lines lw width(on) lc 1 dt dashes(on) title label("FOV 1", on)
set xlabel "time since the conversation opened (seconds)"
set ylabel "still to turn (degrees)"
plot for [on = 0:1] run(on) using 1:6 with lines lw width(on) lc 2 dt dashes(on) title label("heading to go", on), \
     for [on = 0:1] run(on) using 1:7 with lines lw width(on) lc 3 dt dashes(on) title label("pitch to go", on)
unset multiplot
