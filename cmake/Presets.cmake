# The presets a mod manager offers when it installs Calveth. Each becomes a
# complete Calveth.ini for each frame rate choice below
# (cmake/SettingsIni.cmake: every key, with its comment), an option on the
# installer's page (fomod/ModuleConfig.xml), and rows of the end-to-end test
# that loads each file into the simulated game and checks what it promises.
# Nothing else lists them; docs/presets.md shows each one with its preview
# plot (scripts/preview.sh).
#
#   calveth_preset(<id> NAME <shown name> DESCRIPTION <one line>
#                  [RECOMMENDED] [SET <key>=<whole number> ...])
#
# - id: lower case, digits and "_"; it names the preset's folder in the
#   archive, fomod/presets/<id>/ (a file per frame rate choice below it);
# - SET: the keys that differ from the plugin's defaults;
# - RECOMMENDED: the option the installer preselects. Exactly one preset has
#   it, and it sets nothing, so that the preselected choice installs what a
#   manual install gives.
#
# At most four, in the order the installer shows them.
#
# Beside the preset the installer offers bFrameRateIndependent as a choice of
# its own; every preset's file is written once with each value (so a preset
# never sets that key itself):
#
#   calveth_frame_rate_choice(<0|1> ID <id> NAME <shown name>
#                             DESCRIPTION <one line> [RECOMMENDED])
#
# - ID: names the folder of that choice's files, fomod/presets/<preset>/<id>/;
# - RECOMMENDED: the preselected choice, the key's default (as a manual
#   install has it).

calveth_frame_rate_choice(0
    ID per_frame
    NAME "Per frame (off)"
    DESCRIPTION "The turn and the FOV change move one step per frame: they take the time the settings describe at 60 frames per second, and less at higher frame rates (bFrameRateIndependent=0)."
    RECOMMENDED)

calveth_frame_rate_choice(1
    ID frame_rate_independent
    NAME "Same pace from 15 to 1000 frames per second (on)"
    DESCRIPTION "The turn and the FOV change take as long as they do at 60 frames per second at any frame rate from 15 to 1000. Below 15 they take longer (a frame counts as 1/15 s), above 1000 less. In first person each turn step goes through the game's own turn, which the game may pace as well (bFrameRateIndependent=1)."
    )

calveth_preset(default
    NAME "Default"
    DESCRIPTION "The plugin's own settings: the camera goes to first person, turns to the speaker and stays on them while you talk."
    RECOMMENDED)

calveth_preset(free_look
    NAME "Free look"
    DESCRIPTION "Turns to the speaker, then gives the view back to your mouse for the rest of the conversation."
    SET bLockOn=0)

calveth_preset(third_person
    NAME "Third person"
    DESCRIPTION "Stays in third person when you talk in third person: the camera turns toward the speaker and zooms in on them."
    SET bForceFirstPerson=0)

calveth_preset(cinematic
    NAME "Cinematic"
    DESCRIPTION "Half the pace and eased motion: the turn and the FOV change take twice as long, the FOV change starts and stops gently, the turn builds up to its pace, and near speakers are framed tighter (bEasedMotion=1)."
    SET fCameraSpeed=1400 f1stFOV=55 f2ndFOV=50 f3rdFOV=45 f4thFOV=40 bEasedMotion=1)
