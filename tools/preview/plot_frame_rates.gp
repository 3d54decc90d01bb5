# Plots the same conversation at several frame rates with
# bFrameRateIndependent off (dashed) and on (solid), against time: the FOV
# above, the heading still to turn toward the speaker below. Variables: dir
# (holds <rate>_<0|1>.csv for each rate), rates (the rates, separated by
# spaces), png, settings.
set terminal pngcairo size 1100,800 font "Sans,10"
set output png
set datafile separator ","
set key outside right top vertical
set grid
run(i, on) = sprintf("%s/%s_%d.csv", dir, word(rates, i), on)
label(i, on) = sprintf("%s Hz, bFrameRateIndependent=%d", word(rates, i), on)
# Off dashed and a little wider, so that an "on" line on top of it still shows.
dashes(on) = on ? 1 : 2
width(on) = on ? 2 : 3

set multiplot layout 2,1 title sprintf("Calveth in the simulated game: the same conversation at each frame rate (%s)", settings)
set ylabel "field of view (degrees)"
plot for [i = 1:words(rates)] for [on = 0:1] run(i, on) using 1:4 with lines lw width(on) lc i dt dashes(on) title label(i, on)
set xlabel "time since the conversation opened (seconds)"
set ylabel "heading still to turn (degrees)"
plot for [i = 1:words(rates)] for [on = 0:1] run(i, on) using 1:6 with lines lw width(on) lc i dt dashes(on) title label(i, on)
unset multiplot
