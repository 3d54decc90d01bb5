#include "host/game_address_table.h"

GameAddressTable gameAddresses{};

void ResolveGameAddressTable(std::uintptr_t imageBase)
{
    namespace o = game_offsets;
    auto at = [imageBase](std::uintptr_t offset) { return imageBase + offset; };

    GameAddressTable& t = gameAddresses;
    t.imageBase = imageBase;

    t.playerCamera = at(o::playerCamera);
    t.playerCharacter = at(o::playerCharacter);
    t.menuManager = at(o::menuManager);
    t.uiStringTable = at(o::uiStringTable);
    t.dialogueSkipObject = at(o::dialogueSkipObject);
    t.dialogueTopicManager = at(o::dialogueTopicManager);
    t.lookControl = at(o::lookControl);
    t.consoleObject = at(o::consoleObject);

    t.invalidHandle = at(o::invalidHandle);
    t.defaultFov1 = at(o::defaultFov1);
    t.defaultFov2 = at(o::defaultFov2);
    t.firstPersonTurnRecord = at(o::firstPersonTurnRecord);
    t.consoleCommandTable = at(o::consoleCommandTable);

    t.addMenuEventSink = at(o::addMenuEventSink);
    t.playerDialogueSkipTest = at(o::playerDialogueSkipTest);
    t.lookupReferenceByHandle = at(o::lookupReferenceByHandle);
    t.enterFirstPerson = at(o::enterFirstPerson);
    t.switchCameraState = at(o::switchCameraState);
    t.makeFixedString = at(o::makeFixedString);
    t.setHeading = at(o::setHeading);
    t.setPitch = at(o::setPitch);
    t.cameraUpdateCallee = at(o::cameraUpdateCallee);
    t.cameraStateUpdateA = at(o::cameraStateUpdateA);
    t.cameraStateUpdateB = at(o::cameraStateUpdateB);
    t.consolePrint = at(o::consolePrint);

    t.cameraUpdateCallSite = at(o::cameraUpdateCallSite);
    t.lookFlagSite = at(o::lookFlagSite);

    t.cameraStateVtableA = at(o::cameraStateVtableA);
    t.cameraStateVtableB = at(o::cameraStateVtableB);
}
