# The player docs against the presets of cmake/Presets.cmake: for each one
# its name in the README's list, and in docs/presets.md its heading, the table
# row with the keys it changes, the preview command that shows those settings
# and the plot that command wrote (a PNG file). The installer's frame rate
# choice likewise: each option's name in docs/presets.md and the README, and
# the frame rate section with its preview command and plot. The eased motion
# (bEasedMotion) has its section with a plot of the same conversation with
# the setting off and on. A preset or choice changed without its page being
# redone fails here.
#
#   cmake -DPRESETS_SCRIPT=.../calveth_presets.cmake -DSOURCE_DIR=<repository>
#         -P check_presets_doc.cmake

cmake_minimum_required(VERSION 3.25)

foreach(var PRESETS_SCRIPT SOURCE_DIR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()
include(${PRESETS_SCRIPT})

# The preview's option for each setting it can change (scripts/preview.sh --help).
set(option_fCameraSpeed --speed)
set(option_f1stFOV --fov1)
set(option_f2ndFOV --fov2)
set(option_f3rdFOV --fov3)
set(option_f4thFOV --fov4)
set(option_f5thFOV --fov5)
set(option_f6thFOV --fov6)
set(option_bLockOn --lock-on)
set(option_bForceFirstPerson --force-first-person)
set(option_bEasedMotion --eased-motion)

set(doc ${SOURCE_DIR}/docs/presets.md)
file(READ ${doc} text)
file(READ ${SOURCE_DIR}/README.md readme)
set(failures)

# `what`: a failure unless `plot` (from the repository root) is a PNG file.
function(check_plot what plot command)
    if(NOT EXISTS ${SOURCE_DIR}/${plot})
        set(failures ${failures} "${what}: ${plot} is missing; run: ${command}" PARENT_SCOPE)
        return()
    endif()
    file(READ ${SOURCE_DIR}/${plot} signature LIMIT 8 HEX)
    if(NOT signature STREQUAL "89504e470d0a1a0a")
        set(failures ${failures} "${what}: ${plot} is not a PNG file" PARENT_SCOPE)
    endif()
endfunction()

# `what`: a failure for each of the texts not in `document` (named `name`).
function(check_texts what name document)
    foreach(expected IN LISTS ARGN)
        string(FIND "${document}" "${expected}" at)
        if(at LESS 0)
            string(STRIP "${expected}" expected)
            set(failures ${failures} "${what}: ${name} lacks: ${expected}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()
foreach(id IN LISTS CALVETH_PRESETS)
    set(name "${CALVETH_PRESET_${id}_NAME}")
    set(plot docs/presets/${id}.png)
    set(command "scripts/preview.sh")
    set(changes)
    foreach(assignment IN LISTS CALVETH_PRESET_${id}_SET)
        string(REGEX MATCH "^([A-Za-z0-9]+)=(.*)$" _ "${assignment}")
        set(key ${CMAKE_MATCH_1})
        if(NOT DEFINED option_${key})
            list(APPEND failures "${id}: the preview cannot show ${key}")
            continue()
        endif()
        string(APPEND command " ${option_${key}} ${CMAKE_MATCH_2}")
        list(APPEND changes "`${assignment}`")
    endforeach()
    string(APPEND command " --plot ${plot}")
    if(changes)
        string(REPLACE ";" ", " changes "${changes}")
    else()
        set(changes nothing)
    endif()

    check_texts(${id} docs/presets.md "${text}"
        "\n## ${name} (`${id}`)\n" "\n| ${name} | `${id}` | ${changes} |\n" "\n${command}\n" "(presets/${id}.png)")
    check_texts(${id} "the README's player section" "${readme}" "\n- **${name}**: ")
    check_plot(${id} ${plot} "${command}")
endforeach()

# The frame rate choice: its section with the plot of the same conversation at
# 60 and 144 frames per second, off and on, and each option by name.
set(plot docs/presets/frame_rates.png)
set(command "scripts/preview.sh --compare-frame-rates 60,144 --plot ${plot}")
check_texts(${CALVETH_FRAME_RATE_KEY} docs/presets.md "${text}"
    "\n## Frame rate (`${CALVETH_FRAME_RATE_KEY}`)\n" "\n${command}\n" "(presets/frame_rates.png)")
check_plot(${CALVETH_FRAME_RATE_KEY} ${plot} "${command}")
foreach(choice IN LISTS CALVETH_FRAME_RATE_CHOICES)
    check_texts(${CALVETH_FRAME_RATE_KEY} docs/presets.md "${text}" "**${CALVETH_FRAME_RATE_${choice}_NAME}**")
    check_texts(${CALVETH_FRAME_RATE_KEY} "the README's player section" "${readme}"
        "**${CALVETH_FRAME_RATE_${choice}_NAME}**")
endforeach()

# The eased motion: its section, a preview command that compares the setting
# off and on (--compare-eased) and the plot that command wrote.
set(eased_key bEasedMotion)
check_texts(${eased_key} docs/presets.md "${text}" "\n## Eased motion (`${eased_key}`)\n")
if(text MATCHES "\n(scripts/preview\\.sh [^\n]*--compare-eased --plot (docs/presets/[a-z_]+\\.png))\n")
    set(command "${CMAKE_MATCH_1}")
    set(plot "${CMAKE_MATCH_2}")
    string(REPLACE "docs/" "" shown "${plot}")
    check_texts(${eased_key} docs/presets.md "${text}" "(${shown})")
    check_plot(${eased_key} ${plot} "${command}")
else()
    list(APPEND failures "${eased_key}: docs/presets.md has no command 'scripts/preview.sh ... --compare-eased --plot docs/presets/<name>.png'")
endif()

if(failures)
    string(REPLACE ";" "\n  " failures "${failures}")
    message(FATAL_ERROR "docs/presets.md and cmake/Presets.cmake disagree:\n  ${failures}")
endif()
message(STATUS "README.md names every preset and frame rate choice; docs/presets.md shows each with its command and plot")
