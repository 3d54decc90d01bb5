# Plots a preview's frames against time: FOV on the left axis, the heading
# and pitch still to turn toward the speaker on the right. Variables: csv,
# png, settings.
set terminal pngcairo size 1100,600 font "Sans,10"
set output png
set datafile separator ","
set key outside bottom center horizontal
set title sprintf("Calveth in the simulated game (%s)", settings)
set xlabel "time since the conversation opened (seconds)"
set ylabel "field of view (degrees)"
set y2label "still to turn (degrees)"
set ytics nomirror
set y2tics
set grid
plot csv using 1:4 with lines lw 2 title "FOV 1", \
     csv using 1:5 with lines lw 1 dt 2 title "FOV 2", \
     csv using 1:6 axes x1y2 with lines lw 2 title "heading to go", \
     csv using 1:7 axes x1y2 with lines lw 2 title "pitch to go"
