# The presets a mod manager offers when it installs Calveth. Each becomes a
# complete Calveth.ini (cmake/SettingsIni.cmake: every key, with its comment),
# an option on the installer's page (fomod/ModuleConfig.xml), and a row of the
# end-to-end test that loads the file into the simulated game and checks what
# it promises. Nothing else lists them; docs/presets.md shows each one with
# its preview plot (scripts/preview.sh).
#
#   calveth_preset(<id> NAME <shown name> DESCRIPTION <one line>
#                  [RECOMMENDED] [SET <key>=<whole number> ...])
#
# - id: lower case, digits and "_"; it names the preset's folder in the
#   archive, fomod/presets/<id>/;
# - SET: the keys that differ from the plugin's defaults;
# - RECOMMENDED: the option the installer preselects. Exactly one preset has
#   it, and it sets nothing, so that the preselected choice installs what a
#   manual install gives.
#
# At most four, in the order the installer shows them.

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
    DESCRIPTION "Half the pace: the turn and the FOV change take twice as long, and near speakers are framed tighter."
    SET fCameraSpeed=1400 f1stFOV=55 f2ndFOV=50 f3rdFOV=45 f4thFOV=40)
